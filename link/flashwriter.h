#pragma once
// Writing the whole object list into the controller's flash, one object at a time: each object
// is sent only after the controller accepted the previous one and a further 300 ms have passed.
// The replies, their timeouts and fillers are the link controller's; this side walks the list,
// prepares each row's upload, and reports the write's course and end as values. It owns the
// total sent and the pacing timer.
#include "link/linkcontroller.h"
#include "link/linkresults.h"
#include "link/preparedobject.h"

#include <QElapsedTimer>
#include <cstdint>
#include <optional>

namespace ormelin {

inline constexpr auto kPacingInterval = std::chrono::milliseconds(300);

class FlashWriter : public QObject, public WriteSession
{
    Q_OBJECT
public:
    FlashWriter(LinkController &controller, const ObjectList &list, QObject *parent = nullptr);
    ~FlashWriter() override;

    // The "Записать во флэш" button: starts over from row 1 whatever is under way, including the
    // pause after an accepted object. While a reply to another command is awaited, the new write
    // starts once that reply has been judged or given up, so that the reply is not taken for the
    // new write's first object.
    void writeToFlash();

    // WriteSession
    void startWrite() override { start(); }
    void nextObject() override { uploadStep(); }
    void uploadSettled(UploadVerdict verdict, const LinkFailure &failure) override;
    void cancelWrite(WriteStop why, const LinkFailure &failure) override;

signals:
    // The gauge's maximum: the filled rows at the start.
    void writeStarted(int objects);
    // Objects done so far, at every step.
    void writeProgress(int done);
    // An object's frame and payload are queued; its verdict follows as objectFinished.
    void objectSent(const ormelin::ObjectStart &object);
    void objectFinished(const ormelin::ObjectOutcome &outcome);
    // However the write ended, once; after the last object's acceptance and pause when complete.
    void writeFinished(const ormelin::WriteSummary &summary);

private:
    void start();
    // One object: run by start and then at each expiry of the pacing timer.
    void uploadStep();
    void sendRow();
    void complete();
    void onPacingExpiry();
    void finishObject(ObjectVerdict verdict, const LinkFailure &failure = {});
    // Ends a write under way; nothing when none runs.
    void end(WriteStop stop);
    // A write that never got under way, or one that ends before its first step.
    void endUnstarted(WriteStop stop);
    WriteSummary summary(WriteStop stop) const;

    LinkController &m_controller;
    const ObjectList &m_list;
    UploadPreparer m_preparer;
    NonRestartingTimer m_pacingTimer { kPacingInterval };
    bool m_running = false; // from the press until the write ends; the gauge is shown meanwhile
    std::optional<ObjectStart> m_onLine; // the object whose verdict is awaited
    bool m_queueing = false; // its frame and payload are being queued
    // Payload bytes queued during the current write. Wider than the 32 bits a full table of the
    // largest objects would overflow (1320 x 1.9 MB).
    int64_t m_totalSent = 0;
    int m_written = 0;
    QElapsedTimer m_started;
    int m_gaugeMaximum = 0;
    int m_currentRow = 1;
    int m_objectsRemaining = 0;
};

} // namespace ormelin
