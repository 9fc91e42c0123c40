#include "flash/console.h"

#include "flash/terminal.h"

#include <QByteArray>

namespace ormelin::flash {

BarBlock::BarBlock(FILE *out, int columns)
    : m_out(out)
    , m_columns(columns)
{
}

void BarBlock::erase()
{
    if (m_drawn == 0)
        return;
    // Up to the first bar, and everything below it cleared. Written at once: a message on the
    // other stream must not reach the terminal before the bars are gone.
    writeOut(m_out, QByteArray("\x1b[") + QByteArray::number(m_drawn) + "A\r\x1b[J", false);
    m_drawn = 0;
}

void BarBlock::draw(const QStringList &bars)
{
    erase();
    m_bars = bars;
    QByteArray text;
    for (const QString &bar : bars) {
        // One column short of the width: a line filling the last column wraps on some terminals.
        const qsizetype cut = m_columns > 1 ? m_columns - 1 : bar.size();
        text += QStringView(bar).left(cut).toUtf8() + '\n';
    }
    // Bars that did not go out are not on the screen to be gone over next time.
    m_drawn = writeOut(m_out, text, false) == 0 ? int(bars.size()) : 0;
}

void BarBlock::message(FILE *stream, const QString &text)
{
    const bool shown = m_drawn > 0;
    erase();
    writeOut(stream, text.toUtf8() + '\n', false);
    if (shown)
        draw(m_bars);
}

ConsoleOutput::ConsoleOutput(const Console &console)
    : m_console(console)
    , m_bars(console.out, console.columns)
{
}

void ConsoleOutput::print(FILE *stream, const QString &text)
{
    if (m_console.terminal) {
        m_bars.message(stream, text);
        return;
    }
    writeOut(stream, text.toUtf8() + '\n', false);
}

void ConsoleOutput::drawBars(const QStringList &bars)
{
    if (m_console.terminal)
        m_bars.draw(bars);
}

} // namespace ormelin::flash
