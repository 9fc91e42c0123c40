/*
 * Implements the two ways FrameReader gets line bytes into the decoder. read() passes bytes from
 * the descriptor straight to the decoder. take() stores them in an inbox, and feed() later hands
 * them over in paced slices. Both read() and feed() charge the pacer and stamp m_lastRead, which
 * abandonIfIdle() and idleResetDue() compare against the idle limit.
 */
#include "tools/simreader.h"

#include <unistd.h>

namespace tarviks {

long FrameReader::read(int fd, std::size_t allowance, std::vector<Event> &events, int64_t &at)
{
    const ssize_t n = ::read(fd, m_buffer.data(), std::min(m_buffer.size(), allowance));
    if (n > 0) {
        at = nowNs();
        m_pacer.consume(std::size_t(n));
        m_lastRead = at;
        events = m_sim.feed(m_buffer.data(), std::size_t(n));
    }
    return long(n);
}

long FrameReader::take(int fd, std::size_t most)
{
    const ssize_t n = ::read(fd, m_buffer.data(), std::min(m_buffer.size(), most));
    if (n > 0) {
        // The inbox is emptied only once every taken byte has been fed. Until then, new bytes are
        // appended after the unfed tail, so m_inboxStart stays valid.
        if (m_inboxStart == m_inbox.size()) {
            m_inbox.clear();
            m_inboxStart = 0;
        }
        m_inbox.insert(m_inbox.end(), m_buffer.begin(), m_buffer.begin() + n);
    }
    return long(n);
}

std::size_t FrameReader::feed(std::size_t allowance, std::vector<Event> &events, int64_t &at)
{
    const std::size_t n = std::min(pending(), allowance);
    if (n == 0)
        return 0;
    at = nowNs();
    m_pacer.consume(n);
    m_lastRead = at;
    events = m_sim.feed(m_inbox.data() + m_inboxStart, n);
    m_inboxStart += n;
    return n;
}

std::optional<Event> FrameReader::abandonIfIdle(int64_t now)
{
    if (m_idleResetNs > 0 && m_sim.midFrame() && now - m_lastRead >= m_idleResetNs)
        return m_sim.abandonPartial();
    return std::nullopt;
}

std::optional<int64_t> FrameReader::idleResetDue() const
{
    if (m_idleResetNs > 0 && m_sim.midFrame())
        return m_lastRead + m_idleResetNs;
    return std::nullopt;
}

} // namespace tarviks
