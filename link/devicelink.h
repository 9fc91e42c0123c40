#pragma once
// link/ owns the device link: the wire protocol (frames and reply framing), the link controller
// (port selection, connection check, erase, output commands, reply judging with the response
// timer and fillers), the prepared-object step and the flash writer (the write of the whole
// list). It does not own the port, the object list or anything the operator sees: its user
// hands in the port and the list, and hears what happened as the values of linkresults.h, which
// the window's presenter and ormelin-flash put into words through linkwords.h. DeviceLink is the
// link as a whole.
#include "link/commport.h"
#include "link/flashwriter.h"
#include "link/linkcontroller.h"
#include "link/linkresults.h"

#include <QObject>
#include <memory>

namespace ormelin {

class TVaComm;

class DeviceLink : public QObject
{
    Q_OBJECT
public:
    // The link on any port; `port` and `list` must outlive it.
    DeviceLink(CommPort &port, const ObjectList &list, QObject *parent = nullptr);
    // The link on the serial component, as the programs run it.
    DeviceLink(TVaComm &comm, const ObjectList &list, QObject *parent = nullptr);
    ~DeviceLink() override;

    // The operations behind the window's controls.
    void selectPort(const QString &portText) { m_controller.selectPort(portText); }
    void connectionCheck() { m_controller.connectionCheck(); }
    void eraseObjectTable() { m_controller.eraseObjectTable(); }
    void outputObject(int32_t number, int type) { m_controller.outputObject(number, type); }
    void writeToFlash() { m_writer.writeToFlash(); }
    // RTS off and DTR on, as the board expects them once its port is open.
    void raiseDtrLowerRts() { m_controller.raiseDtrLowerRts(); }

    bool portOpen() const { return m_controller.portOpen(); }
    // What the line can carry, in bytes per second; 0 when the port cannot say.
    double lineBytesPerSecond() const { return m_controller.lineBytesPerSecond(); }
    // The open port's device has gone (and the link has said so).
    bool deviceGone() const { return m_controller.state().deviceGone; }
    // The port as the link's messages name it.
    QString deviceName() const { return m_controller.deviceName(); }
    const LinkState &state() const { return m_controller.state(); }

signals:
    // The controller's results.
    void portSelected(const ormelin::PortSelection &selection);
    void portLost(const ormelin::PortLoss &loss);
    void portFailed(const ormelin::LinkFailure &failure);
    void commandHeld();
    void writeEndedByErase();
    void connectionChecked(ormelin::ScreenResolution resolution);
    void eraseAnswered(ormelin::EraseOutcome outcome);
    void uploadUnanswered();
    void lineStalled(const QString &device);
    void controllerOutOfStep();
    void outputSent(int32_t number);
    void outputNotSent();
    // The write to flash.
    void writeStarted(int objects);
    void writeProgress(int done);
    void objectSent(const ormelin::ObjectStart &object);
    void objectFinished(const ormelin::ObjectOutcome &outcome);
    void writeFinished(const ormelin::WriteSummary &summary);

private:
    void passOnResults();

    std::unique_ptr<CommPort> m_ownPort;
    LinkController m_controller;
    FlashWriter m_writer;
};

} // namespace ormelin
