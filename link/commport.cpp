/*
 * Adapts the serial component to the link's CommPort interface by forwarding each call unchanged
 * to the TVaComm it refers to. The one piece of state it keeps is whether handlers were installed,
 * so that the destructor can clear the component's four event slots. configureCommForTarviks sets
 * the component's line and buffer settings for the controller.
 */
#include "link/commport.h"

#include "serial/vacomm.h"

namespace ormelin {

TVaCommPort::~TVaCommPort()
{
    // The component may outlive the link; it must not call into a destroyed one.
    if (m_eventsSet)
        setEvents({});
}

// Each handler is moved into its component slot, replacing whatever was there before. An Events
// with empty functions therefore clears all four slots, which is how the destructor detaches.
void TVaCommPort::setEvents(Events events)
{
    m_comm.OnRxChar = std::move(events.received);
    m_comm.OnTxEmpty = std::move(events.transmitEmpty);
    m_comm.OnDeviceGone = std::move(events.deviceGone);
    m_comm.OnFailure = std::move(events.failure);
    m_eventsSet = true;
}

bool TVaCommPort::IsOpen() const
{
    return m_comm.IsOpen();
}

void TVaCommPort::SetDeviceName(const QString &name)
{
    m_comm.SetDeviceName(name);
}

QString TVaCommPort::DeviceName() const
{
    return m_comm.DeviceName();
}

void TVaCommPort::Open()
{
    m_comm.Open();
}

void TVaCommPort::Close()
{
    m_comm.Close();
}

void TVaCommPort::PurgeAll()
{
    m_comm.PurgeAll();
}

bool TVaCommPort::hungUp() const
{
    return m_comm.hungUp();
}

QString TVaCommPort::deviceGoneText() const
{
    return m_comm.deviceGoneText();
}

void TVaCommPort::SetRtsLine(bool on)
{
    m_comm.SetRtsLine(on);
}

void TVaCommPort::SetDtrLine(bool on)
{
    m_comm.SetDtrLine(on);
}

double TVaCommPort::lineBytesPerSecond() const
{
    return m_comm.lineBytesPerSecond();
}

int32_t TVaCommPort::queuedBytes() const
{
    return m_comm.queuedBytes();
}

int64_t TVaCommPort::queuedTotal() const
{
    return m_comm.queuedTotal();
}

int64_t TVaCommPort::leftTotal() const
{
    return m_comm.leftTotal();
}

bool TVaCommPort::WriteByte(uint8_t byte)
{
    return m_comm.WriteByte(byte);
}

int32_t TVaCommPort::WriteBytes(const void *bytes, int32_t count)
{
    return m_comm.WriteBytes(bytes, count);
}

int32_t TVaCommPort::ReadBytes(void *dest, int32_t count)
{
    return m_comm.ReadBytes(dest, count);
}

// The baud rate is set to the user choice first, and SetUserBaudrate then supplies 250000.
void configureCommForTarviks(TVaComm &comm)
{
    comm.SetBaudrate(TVaBaudrate::brUser);
    comm.SetStopbits(TVaStopbits::sb2);
    comm.SetFlowControl(TVaFlowControl {});
    comm.SetPortNum(3);
    comm.SetDeviceName(QStringLiteral("COM3"));
    // The current buffers are read, changed and written back, so any setting other than the two
    // sizes keeps its present value.
    TVaBuffers buffers = comm.Buffers();
    buffers.ReadSize = 2048;
    buffers.WriteSize = kLargestUploadBytes;
    comm.SetBuffers(buffers);
    comm.SetUserBaudrate(250000);
}

} // namespace ormelin
