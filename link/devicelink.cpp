/*
 * Assembles the link from one LinkController and one FlashWriter that share a port and an object
 * list. Every signal of the controller and the writer is passed on as DeviceLink's own, so users
 * connect to this one object.
 */
#include "link/devicelink.h"

#include "serial/vacomm.h"

namespace ormelin {

// The caller owns the port here, and m_ownPort stays empty.
DeviceLink::DeviceLink(CommPort &port, const ObjectList &list, QObject *parent)
    : QObject(parent)
    , m_controller(port)
    , m_writer(m_controller, list)
{
    passOnResults();
}

// m_ownPort is declared before m_controller, so it is built before the controller takes a
// reference to it. It is also destroyed after the writer and the controller, so both can still
// detach from the port in their destructors.
DeviceLink::DeviceLink(TVaComm &comm, const ObjectList &list, QObject *parent)
    : QObject(parent)
    , m_ownPort(std::make_unique<TVaCommPort>(comm))
    , m_controller(*m_ownPort)
    , m_writer(m_controller, list)
{
    passOnResults();
}

DeviceLink::~DeviceLink() = default;

// Each connection links signal to signal, so every result is re-emitted unchanged with the same
// arguments.
void DeviceLink::passOnResults()
{
    const LinkController *c = &m_controller;
    connect(c, &LinkController::portSelected, this, &DeviceLink::portSelected);
    connect(c, &LinkController::portLost, this, &DeviceLink::portLost);
    connect(c, &LinkController::portFailed, this, &DeviceLink::portFailed);
    connect(c, &LinkController::commandHeld, this, &DeviceLink::commandHeld);
    connect(c, &LinkController::writeEndedByErase, this, &DeviceLink::writeEndedByErase);
    connect(c, &LinkController::connectionChecked, this, &DeviceLink::connectionChecked);
    connect(c, &LinkController::eraseAnswered, this, &DeviceLink::eraseAnswered);
    connect(c, &LinkController::uploadUnanswered, this, &DeviceLink::uploadUnanswered);
    connect(c, &LinkController::lineStalled, this, &DeviceLink::lineStalled);
    connect(c, &LinkController::controllerOutOfStep, this, &DeviceLink::controllerOutOfStep);
    connect(c, &LinkController::outputSent, this, &DeviceLink::outputSent);
    connect(c, &LinkController::outputNotSent, this, &DeviceLink::outputNotSent);
    const FlashWriter *w = &m_writer;
    connect(w, &FlashWriter::writeStarted, this, &DeviceLink::writeStarted);
    connect(w, &FlashWriter::writeProgress, this, &DeviceLink::writeProgress);
    connect(w, &FlashWriter::objectSent, this, &DeviceLink::objectSent);
    connect(w, &FlashWriter::objectFinished, this, &DeviceLink::objectFinished);
    connect(w, &FlashWriter::writeFinished, this, &DeviceLink::writeFinished);
}

} // namespace ormelin
