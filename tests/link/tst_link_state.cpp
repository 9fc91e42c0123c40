// Every rule of the link's conversation as one row: a state, an event, the state it leads to and
// what the controller then does.
//
// States are written as "closed", "idle", or the awaited command with its fillers left:
// "check 5", "erase 4", "upload 3 quiet"; an upload also says where its bytes are: the object's
// not all out of the program yet ("object"), out of it but not yet carried by the line
// ("crossing"), a filler's leaving the writer ("filler"), or none on the way ("quiet"). Then, as
// they apply: "late" marks a given-up check or erase whose answer may still come, "gone" a port
// whose device has gone, "step" a controller known to read our bytes as frames (it has answered
// one since the port opened, and nothing was cut or went unanswered since), "writing" a write
// to flash under way, "held:check,write" the commands
// waiting for the line in order (check, erase, write, next), "cancelled:..." what port changes
// have cancelled since a port last opened and "now:..." what the last change or loss did (check,
// erase, write), "cut" a change that cut a write, "still N@T" an upload's watch: N bytes not yet
// on the line, unchanged since T ms.
// Events are named as below; "request KIND" and "drop KIND" name a held command's kind, "look
// N@T" is a look at the upload's bytes: N not yet on the line at T ms, and a reply "early" came
// before the line can have carried the object.
#include "link/linkstate.h"

#include <QStringList>
#include <QTest>

#include <utility>

using namespace ormelin;

namespace {

using Phase = LinkState::Phase;
using Line = LinkState::Line;
using Clock = LinkState::Clock;

// Each name's position is taken as the HeldCommand value: kindsFrom uses it when reading and
// kindsText when writing. This order therefore has to follow that enum's order. The "request" and
// "drop" events index the same list.
const QStringList kHeldNames { "check", "erase", "write", "next" };
// The same position-for-value rule applies to LinkOperation. There is no "next" here, so a held
// "next" never appears under "cancelled:" or "now:".
const QStringList kOperationNames { "check", "erase", "write" };

// Reads a comma-separated list of names into a kind list, adding them in the order written. With
// kHeldNames, "erase,check" adds Kind(1) then Kind(0).
template <class List, class Kind> List kindsFrom(const QString &text, const QStringList &names)
{
    List list;
    // SkipEmptyParts means "held:" with nothing after it, or a stray comma, adds no kind.
    for (const QString &name : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.add(Kind(names.indexOf(name)));
    return list;
}

// The reverse of kindsFrom. Each kind is written as the name at its numeric value, in the list's
// own iteration order, joined by commas.
template <class List> QString kindsText(const List &list, const QStringList &names)
{
    QStringList out;
    for (auto k : list)
        out << names.at(int(k));
    return out.join(QLatin1Char(','));
}

// Reads milliseconds as an offset from Clock's epoch, so "2500" is 2500 ms after it. A string
// toLongLong cannot read gives 0, which is the epoch itself and equals a default-constructed
// time_point.
Clock::time_point atMs(const QString &ms)
{
    return Clock::time_point(std::chrono::milliseconds(ms.toLongLong()));
}

// Builds a LinkState from the notation. For example, "upload 3 quiet held:next" gives phase
// Awaiting, command Upload, 3 fillers left, line Quiet and one held next. Fields that no word
// names keep the values LinkState starts with.
LinkState state(const QString &text)
{
    const QStringList t = text.split(QLatin1Char(' '));
    LinkState s;
    const QString &phase = t.value(0);
    // next indexes the first word after the phase and, for awaited commands, after the filler
    // count and line word; this is where the flags begin.
    qsizetype next = 1;
    if (phase == QLatin1String("idle")) {
        s.phase = Phase::Idle;
    } else if (phase != QLatin1String("closed")) {
        s.phase = Phase::Awaiting;
        s.command = phase == QLatin1String("check") ? Awaited::Check
            : phase == QLatin1String("erase")       ? Awaited::Erase
                                                    : Awaited::Upload;
        // The second word is the filler count for every awaited command, so "check 5" gives
        // fillersLeft 5. A missing word gives 0 through value() and toInt().
        s.fillersLeft = uint8_t(t.value(next++).toInt());
        // Only uploads carry a line word. In "check 5 late" the third word is read as a flag. In
        // "upload 5 late" it would be taken as the line word and, matching none, read as Quiet.
        if (s.command == Awaited::Upload) {
            const QString &line = t.value(next++);
            s.line = line == QLatin1String("object") ? Line::Object
                : line == QLatin1String("crossing")  ? Line::Crossing
                : line == QLatin1String("filler")    ? Line::Filler
                                                     : Line::Quiet;
        }
    }
    // The remaining words are flags in any order. A word that matches none of them is passed over
    // without effect.
    for (qsizetype i = next; i < t.size(); ++i) {
        const QString &word = t.at(i);
        // The part after the first colon, e.g. "check,write" from "held:check,write"; it is empty
        // for plain words like "late".
        const QString value = word.section(QLatin1Char(':'), 1);
        if (word == QLatin1String("late"))
            s.lateAnswerPossible = true;
        else if (word == QLatin1String("gone"))
            s.deviceGone = true;
        else if (word == QLatin1String("step"))
            s.inStep = true;
        else if (word == QLatin1String("writing"))
            s.writing = true;
        else if (word == QLatin1String("cut"))
            s.writeCut = true;
        else if (word.startsWith(QLatin1String("held:")))
            s.held = kindsFrom<HeldCommands, HeldCommand>(value, kHeldNames);
        else if (word.startsWith(QLatin1String("cancelled:")))
            s.cancelledByPortChange
                = kindsFrom<LinkOperations, LinkOperation>(value, kOperationNames);
        else if (word.startsWith(QLatin1String("now:")))
            s.cancelledNow = kindsFrom<LinkOperations, LinkOperation>(value, kOperationNames);
        else if (word == QLatin1String("still")) {
            // "still" takes the following word as its N@T, and ++i skips that word. For example,
            // "still 800@2500" gives unsentSeen 800 and stillSince 2500 ms past the epoch.
            const QString watch = t.value(++i);
            s.unsentSeen = watch.section(QLatin1Char('@'), 0, 0).toInt();
            s.stillSince = atMs(watch.section(QLatin1Char('@'), 1));
        }
    }
    return s;
}

// The same notation back, for a failure's message.
QString describe(const LinkState &s)
{
    // The notation is printed back in a fixed order: phase, fillers, line, then late, gone, step,
    // writing, held, cancelled, now, cut and still. Because transitions() compares the strings, a
    // row's expected text must list its flags in this order: "idle late step", not "idle step
    // late".
    QString text;
    switch (s.phase) {
    case Phase::Closed:
        text = QStringLiteral("closed");
        break;
    case Phase::Idle:
        text = QStringLiteral("idle");
        break;
    case Phase::Awaiting:
        text = s.command == Awaited::Check ? QStringLiteral("check")
            : s.command == Awaited::Erase  ? QStringLiteral("erase")
                                           : QStringLiteral("upload");
        // The filler count is printed even at zero, so an exhausted upload reads "upload 0 quiet".
        text += QLatin1Char(' ') + QString::number(s.fillersLeft);
        if (s.command == Awaited::Upload)
            text += s.line == Line::Object ? QStringLiteral(" object")
                : s.line == Line::Crossing ? QStringLiteral(" crossing")
                : s.line == Line::Filler   ? QStringLiteral(" filler")
                                           : QStringLiteral(" quiet");
        break;
    }
    if (s.lateAnswerPossible)
        text += QStringLiteral(" late");
    if (s.deviceGone)
        text += QStringLiteral(" gone");
    if (s.inStep)
        text += QStringLiteral(" step");
    if (s.writing)
        text += QStringLiteral(" writing");
    // Empty lists are left out, so "held:" never appears with nothing after it.
    if (!s.held.empty())
        text += QStringLiteral(" held:") + kindsText(s.held, kHeldNames);
    if (!s.cancelledByPortChange.empty())
        text += QStringLiteral(" cancelled:") + kindsText(s.cancelledByPortChange, kOperationNames);
    if (!s.cancelledNow.empty())
        text += QStringLiteral(" now:") + kindsText(s.cancelledNow, kOperationNames);
    if (s.writeCut)
        text += QStringLiteral(" cut");
    // The watch is printed when either part is nonzero, so "still 0@4000" shows. A watch of 0 at
    // the epoch looks exactly like no watch and prints nothing.
    if (s.unsentSeen != 0 || s.stillSince != Clock::time_point())
        text += QStringLiteral(" still %1@%2")
                    .arg(s.unsentSeen)
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                        s.stillSince.time_since_epoch())
                             .count());
    return text;
}

// Each effect is a bit tested with effects & effect. This table's order fixes the order in which
// effectNames lists the set bits and in which with() sorts a row's expected effects, so both sides
// of the comparison line up. An effect bit missing from the table is never named.
const std::pair<LinkEffect, const char *> kEffectNames[] = {
    { CancelWrite, "cancel-write" },
    { ReportLoss, "loss" },
    { PurgePort, "purge" },
    { StopResponseTimer, "stop-timer" },
    { ClearReply, "clear-reply" },
    { WatchLine, "watch-line" },
    { UnwatchLine, "unwatch-line" },
    { StartResponseTimer, "start-timer" },
    { StartResponseCount, "start-count" },
    { WaitForLine, "wait-line" },
    { SendFiller, "filler" },
    { ReportResolution, "resolution" },
    { ReportErase, "erase-outcome" },
    { UploadAccepted, "accepted" },
    { UploadRefused, "refused" },
    { UploadUnanswered, "unanswered" },
    { UploadStalled, "stalled" },
    { UploadOutOfStep, "out-of-step" },
    { UploadDropped, "dropped" },
    { SayHeld, "say-held" },
    { RunCheck, "run-check" },
    { RunErase, "run-erase" },
    { RunWrite, "run-write" },
    { RunNextObject, "run-next" },
    { SendOutput, "send-output" },
    { SayOutputNotSent, "say-not-sent" },
    { SayWriteEndedByErase, "say-erase-ended" },
    { ReleaseHeld, "release" },
};

// Names the set bits of an effects mask in table order. A mask holding StartResponseTimer and
// StopResponseTimer always gives "stop-timer" before "start-timer".
QStringList effectNames(uint32_t effects)
{
    QStringList names;
    for (const auto &[effect, name] : kEffectNames) {
        if (effects & effect)
            names << QString::fromLatin1(name);
    }
    return names;
}

// Turns an event's text into a LinkInput. The first word names the event, and the rest is its
// argument, which only the events that need one read.
LinkInput input(const QString &text)
{
    // Being static, the name table is built on the first call and kept for every later row.
    static const QList<std::pair<const char *, LinkEvent>> names {
        { "opened", LinkEvent::Opened },
        { "closing", LinkEvent::Closing },
        { "device-gone", LinkEvent::DeviceGone },
        { "start-check", LinkEvent::StartCheck },
        { "start-erase", LinkEvent::StartErase },
        { "start-upload", LinkEvent::StartUpload },
        { "request", LinkEvent::Request },
        { "drop", LinkEvent::Drop },
        { "release", LinkEvent::Release },
        { "write-began", LinkEvent::WriteBegan },
        { "write-ended", LinkEvent::WriteEnded },
        { "output", LinkEvent::Output },
        { "send-failed", LinkEvent::SendFailed },
        { "tx-empty", LinkEvent::TransmitEmpty },
        { "object-left", LinkEvent::ObjectLeft },
        { "line-carried", LinkEvent::LineCarried },
        { "reply-accepted", LinkEvent::ReplyAccepted },
        { "reply-refused", LinkEvent::ReplyRefused },
        { "reply-other", LinkEvent::ReplyOther },
        { "expiry", LinkEvent::ResponseExpiry },
        { "line-stalled", LinkEvent::LineStalled },
        { "look", LinkEvent::QueueLook },
    };
    // "look 800@5500" splits into "look" and "800@5500". A one-word event such as "tx-empty" gets
    // an empty argument.
    const QString name = text.section(QLatin1Char(' '), 0, 0);
    const QString argument = text.section(QLatin1Char(' '), 1);
    for (const auto &[n, event] : names) {
        if (name != QLatin1String(n))
            continue;
        LinkInput in { event };
        // Only Request and Drop carry a command, looked up in kHeldNames; "request next" gives
        // HeldCommand(3).
        if (event == LinkEvent::Request || event == LinkEvent::Drop)
            in.command = HeldCommand(kHeldNames.indexOf(argument));
        // Set for any event whose argument is "early", although only the reply rows write it.
        // Every other input leaves beforeLineCarried false.
        in.beforeLineCarried = argument == QLatin1String("early");
        // A look carries the bytes still unsent and the time of the look, e.g. 800 bytes at 5500
        // ms.
        if (event == LinkEvent::QueueLook) {
            in.unsent = argument.section(QLatin1Char('@'), 0, 0).toInt();
            in.at = atMs(argument.section(QLatin1Char('@'), 1));
        }
        return in;
    }
    // qFail marks the running row as failed but returns here, so a LinkInput is still returned and
    // transitions() carries on with it.
    QTest::qFail(qPrintable(QStringLiteral("unknown event ") + text), __FILE__, __LINE__);
    return { LinkEvent::Opened };
}

// Effects a command's end always brings.
const QStringList kSettled { "stop-timer", "clear-reply", "release" };

// Merges more into effects without duplicates, then reorders the union by kEffectNames, so a row
// may list its effects in any order. For example, with(kSettled, { "resolution" }) gives
// stop-timer, clear-reply, resolution, release.
QStringList with(QStringList effects, const QStringList &more)
{
    for (const QString &e : more) {
        if (!effects.contains(e))
            effects << e;
    }
    // In the order the controller carries them out.
    QStringList ordered;
    for (const auto &[effect, name] : kEffectNames) {
        if (effects.contains(QString::fromLatin1(name)))
            ordered << QString::fromLatin1(name);
    }
    return ordered;
}

} // namespace

// Each row gives linkTransition one state and one event, both written in the notation. The test
// then checks the state it returns and the effects it asks for.
class TestLinkState : public QObject
{
    Q_OBJECT

private slots:
    // Every row's effects pass through with({}, ...), which puts them in kEffectNames order to
    // match what effectNames produces.
    void transitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("effects");
        const auto row = [](const char *tag, const char *from, const char *event, const char *to,
                             const QStringList &effects) {
            QTest::newRow(tag) << QString::fromUtf8(from) << QString::fromUtf8(event)
                               << QString::fromUtf8(to) << with({}, effects);
        };
        // Shared by closing and by a lost device when a reply is awaited. A write under way adds
        // cancel-write, and a loss also adds loss.
        const QStringList reset { "stop-timer", "clear-reply", "unwatch-line" };

        // The port, and what a change or a loss cancels.
        row("a port opens", "closed", "opened", "idle", {});
        // Opening always ends at idle. Fillers, the line, the late answer and any cancellations
        // are dropped, and no effect is asked for.
        row("whatever was under way is forgotten", "upload 2 filler late", "opened", "idle", {});
        row("a port opens: what changes cancelled has been told", "closed cancelled:check,write",
            "opened", "idle", {});
        // Closing moves each held command into both cancelled and now, and the late flag is lost
        // along with the port.
        row("port changed while a check waits, a write held", "check 4 late held:write", "closing",
            "closed cancelled:write now:write", reset);
        // A write under way counts as a cancelled write and sets cut. The held "next" has no
        // operation name, so it shows in neither list.
        row("port changed during a write: the write is cut", "upload 3 quiet writing held:next",
            "closing", "closed cancelled:write now:write cut", with(reset, { "cancel-write" }));
        row("port changed: the held commands cancelled in their order",
            "upload 3 quiet held:erase,check", "closing",
            "closed cancelled:erase,check now:erase,check", reset);
        row("no port, nothing to close", "closed", "closing", "closed", {});
        // A second close keeps the cancelled list but empties now and clears cut, because nothing
        // was under way to cut.
        row("a change after a port that did not open keeps what was cancelled",
            "closed cancelled:write cut", "closing", "closed cancelled:write", {});
        // A loss ends at idle, not closed, and keeps gone. The held check and the running write
        // show under now rather than cancelled, and late is dropped.
        row("device gone under an upload", "upload 2 filler late writing held:check", "device-gone",
            "idle gone now:check,write", with(reset, { "cancel-write", "loss" }));
        // A second loss report changes nothing and asks for nothing, so the loss is told only
        // once.
        row("device gone, told once", "idle gone", "device-gone", "idle gone", {});
        row("device gone with no port", "closed", "device-gone", "closed", {});

        // Starting commands.
        row("check", "idle", "start-check", "check 5", { "clear-reply", "start-timer" });
        // A started check or erase begins with fillersLeft 5 and clears the reply and starts its
        // timer at once; late carries over.
        row("erase, a given-up answer still due", "idle late", "start-erase", "erase 5 late",
            { "clear-reply", "start-timer" });
        row("check on a lost device", "idle gone", "start-check", "check 5 gone",
            { "clear-reply", "start-timer" });
        // An upload also begins at 5 fillers but stops any timer and watches the line instead. Its
        // count waits until the bytes are out, and late and writing carry over.
        row("upload, a given-up answer still due", "idle late writing", "start-upload",
            "upload 5 object late writing", { "stop-timer", "clear-reply", "watch-line" });
        row("upload with no port", "closed", "start-upload", "closed", {});
        row("a write begins", "idle", "write-began", "idle writing", {});
        row("a write ends", "upload 1 quiet writing", "write-ended", "upload 1 quiet", {});

        // Commands asked for: run at once on a free line, held one at a time otherwise.
        row("a command runs at once on a free line", "idle", "request check", "idle",
            { "run-check" });
        row("a command on a closed port does nothing", "closed", "request check", "closed", {});
        // A closed port leaves the held list untouched, even its "next".
        row("a write on a closed port does nothing either", "closed held:next", "request write",
            "closed held:next", {});
        row("held behind a check before its filler", "check 5", "request write",
            "check 5 held:write", { "say-held" });
        // Past its filler (4 left), a check would wait without limit. Holding a command therefore
        // restarts the timer to give it one more expiry, whereas at 5 left an expiry is still due.
        row("held behind a check past its filler: one more expiry", "check 4", "request write",
            "check 4 held:write", { "say-held", "start-timer" });
        row("held behind an erase past its filler", "erase 4", "request check",
            "erase 4 held:check", { "say-held", "start-timer" });
        row("held behind an upload", "upload 3 quiet", "request next", "upload 3 quiet held:next",
            { "say-held" });
        // Each kind is held only once. A second write is moved behind the erase rather than added,
        // so "write,erase" becomes "erase,write".
        row("a later command of a kind takes the earlier one's place", "check 5 held:write,erase",
            "request write", "check 5 held:erase,write", { "say-held" });
        // release runs only the first held command and removes it; the write waits for the next
        // release.
        row("the line free: the first held command runs", "idle held:check,write", "release",
            "idle held:write", { "run-check" });
        // A held "next" runs as the next object step, and late and writing survive.
        row("the held object's step runs", "idle late writing held:next", "release",
            "idle late writing", { "run-next" });
        row("nothing released while a reply is awaited", "check 5 held:write", "release",
            "check 5 held:write", {});
        row("a held command no longer wanted", "upload 3 quiet held:check,next", "drop next",
            "upload 3 quiet held:check", {});
        // An erase behind an awaited upload cancels the running write, drops the held write,
        // clears writing and is held itself.
        row("an erase ends the write under way and the one held",
            "upload 3 quiet writing held:write", "request erase", "upload 3 quiet held:erase",
            { "cancel-write", "say-held", "say-erase-ended" });
        // On a free line the erase runs at once, and it also clears writing and the held next.
        row("an erase in a write's pause runs at once", "idle writing held:next", "request erase",
            "idle", { "cancel-write", "run-erase", "say-erase-ended" });
        row("an erase with no write", "idle", "request erase", "idle", { "run-erase" });
        row("output on a closed port is not sent", "closed", "output", "closed",
            { "say-not-sent" });
        row("output while a reply is awaited leaves it awaited", "upload 3 quiet", "output",
            "upload 3 quiet", { "send-output" });

        // A frame that did not go out gets no reply.
        row("check not sent", "check 5 gone", "send-failed", "idle gone",
            with(kSettled, { "unwatch-line" }));
        // A frame that fails to send settles the command at once. An upload also reports dropped,
        // and the held check stays for release.
        row("upload not sent", "upload 5 object held:check", "send-failed", "idle held:check",
            with(kSettled, { "unwatch-line", "dropped" }));
        row("nothing awaited", "idle", "send-failed", "idle", {});

        // The response count starts once the bytes have left, and not before the line can have
        // carried them; a line that stops taking them ends the upload.
        row("object has left the writer", "upload 5 object", "tx-empty", "upload 5 crossing",
            { "unwatch-line", "wait-line" });
        // Only once the line can have carried the object does the response timer start.
        row("the line can have carried it: the count starts", "upload 5 crossing", "line-carried",
            "upload 5 quiet", { "start-timer" });
        row("line carried, nothing crossing", "upload 4 quiet", "line-carried", "upload 4 quiet",
            {});
        // A filler goes straight to quiet on its own transmit-empty and starts the count, with no
        // crossing wait.
        row("filler has left", "upload 4 filler", "tx-empty", "upload 4 quiet",
            { "unwatch-line", "start-count" });
        row("transmit-empty while counting", "upload 4 quiet", "tx-empty", "upload 4 quiet", {});
        row("transmit-empty during a check", "check 5", "tx-empty", "check 5", {});
        // A stalled object purges the port and settles with stalled, and the held check stays.
        row("object stalled", "upload 5 object held:check", "line-stalled", "idle held:check",
            with(kSettled, { "purge", "stalled", "unwatch-line" }));
        row("filler stalled", "upload 1 filler late", "line-stalled", "idle late",
            with(kSettled, { "purge", "stalled", "unwatch-line" }));
        // Once the object has left the writer, a stall report changes nothing.
        row("stall watch after the object left the writer", "upload 5 crossing", "line-stalled",
            "upload 5 crossing", {});

        // The watch on an upload's bytes: stillness is timed from the last look that found them
        // fewer, whatever the number of looks.
        row("the first look takes its measure", "upload 5 object", "look 900@1000",
            "upload 5 object still 900@0", {});
        // Following the previous row, the first look recorded 900 but kept time 0. This look finds
        // 800, fewer than 900, so stillness is timed from 2500.
        row("bytes fell: still from this look", "upload 5 object still 900@0", "look 800@2500",
            "upload 5 object still 800@2500", {});
        // 800 has stood from 2500 to 5400, which is 2900 ms and still under the margin.
        row("bytes stood for less than the margin", "upload 5 object still 800@2500",
            "look 800@5400", "upload 5 object still 800@2500", {});
        // Here 800 has stood from 2500 to 5500, which is 3000 ms. That ends the upload just as
        // line-stalled does, so the margin lies above 2900 ms and at most 3000 ms.
        row("bytes stood for the margin: stalled", "upload 5 object still 800@2500",
            "look 800@5500", "idle", with(kSettled, { "purge", "stalled", "unwatch-line" }));
        // With nothing unsent, each look moves the time forward, so stillness never builds.
        row("every byte handed over: never still", "upload 4 filler still 12@0", "look 0@4000",
            "upload 4 filler still 0@4000", {});
        // A look while crossing only ends the watch, since the writer no longer holds the bytes.
        row("nothing leaving: the watch stops", "upload 5 crossing", "look 5@9000",
            "upload 5 crossing", { "unwatch-line" });

        // Replies.
        row("reply while idle is thrown away", "idle late", "reply-accepted", "idle late",
            { "clear-reply" });
        // Any reply settles a check with resolution and sets step. The held erase waits for
        // release.
        row("check answered", "check 5 held:erase", "reply-other", "idle step held:erase",
            with(kSettled, { "resolution" }));
        // For an erase, even a refused-shaped reply is its outcome; late survives, and step is
        // set.
        row("erase answered, a given-up answer still due", "erase 4 late", "reply-refused",
            "idle late step", with(kSettled, { "erase-outcome" }));
        row("object accepted", "upload 5 quiet", "reply-accepted", "idle step",
            with(kSettled, { "accepted", "unwatch-line" }));
        // For an upload, reply-other is taken as an acceptance, just like reply-accepted.
        row("any other status is an acceptance", "upload 5 quiet", "reply-other", "idle step",
            with(kSettled, { "accepted", "unwatch-line" }));
        row("accepted while a filler leaves", "upload 3 filler step", "reply-accepted", "idle step",
            with(kSettled, { "accepted", "unwatch-line" }));
        // Without step, an acceptance arriving while a filler leaves is out of step and purges the
        // port.
        row("an acceptance only fillers let come, step unknown: out of step", "upload 3 filler",
            "reply-accepted", "idle", with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        row("the same after the line's time", "upload 4 quiet", "reply-accepted", "idle",
            with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        // A refusal, like an acceptance, sets step, and the held next stays.
        row("object refused", "upload 4 quiet held:next", "reply-refused", "idle step held:next",
            with(kSettled, { "refused", "unwatch-line" }));
        // A refusal is taken even while the object is still leaving, but it does not set step.
        row("refusal taken while the object leaves", "upload 5 object late", "reply-refused",
            "idle late", with(kSettled, { "refused", "unwatch-line" }));
        // Before the object has left, reply-other only clears the reply and the upload keeps
        // waiting.
        row("no answer of another shape before the object has left", "upload 5 object",
            "reply-other", "upload 5 object", { "clear-reply" });
        // An acceptance while the object's bytes are still in the program is out of step.
        row("an acceptance before the object has left the program: out of step",
            "upload 5 object held:check", "reply-accepted", "idle held:check",
            with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        row("out of step, a given-up answer still due", "upload 3 object late", "reply-accepted",
            "idle late", with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        // object-left moves the object to crossing exactly as its transmit-empty does.
        row("the object has left before the writer says so", "upload 5 object", "object-left",
            "upload 5 crossing", { "unwatch-line", "wait-line" });
        // Without step, an early acceptance is out of step. The row with step set, further down,
        // is accepted.
        row("an acceptance the line cannot have carried the object for yet, step unknown",
            "upload 5 crossing held:next", "reply-accepted early", "idle held:next",
            with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        // An early refusal is taken, but step stays unset.
        row("an early refusal, step unknown: refused, and the step still unknown",
            "upload 5 crossing", "reply-refused early", "idle",
            with(kSettled, { "refused", "unwatch-line" }));
        row("an acceptance after the line's time, step unknown: taken", "upload 5 crossing",
            "reply-accepted", "idle step", with(kSettled, { "accepted", "unwatch-line" }));
        // At 0 fillers an expiry settles as unanswered and clears step, while writing survives.
        // Unlike kSettled, there is no stop-timer here.
        row("no reply: the step is unknown again", "upload 0 quiet step writing", "expiry",
            "idle writing", { "clear-reply", "unwatch-line", "unanswered", "release" });
        // Once crossing, a later object-left asks for nothing.
        row("object left, told after the writer did", "upload 5 crossing", "object-left",
            "upload 5 crossing", {});
        row("object left with no upload awaited", "check 5", "object-left", "check 5", {});
        // reply-other while crossing is not the object's answer and is only cleared.
        row("a check's answer while the object crosses the line", "upload 5 crossing",
            "reply-other", "upload 5 crossing", { "clear-reply" });
        row("the object's own answer from a far end faster than the line", "upload 5 crossing step",
            "reply-accepted early", "idle step", with(kSettled, { "accepted", "unwatch-line" }));
        // With late set, reply-other is taken as the given-up answer and cleared, and the upload
        // keeps waiting.
        row("given-up check's answer while the object leaves", "upload 5 object late",
            "reply-other", "upload 5 object", { "clear-reply" });
        row("given-up answer after the object left, shaped as a check's or an erase's",
            "upload 5 quiet late", "reply-other", "upload 5 quiet", { "clear-reply" });
        // An upload-shaped answer is the object's even when late is set; late is kept and step
        // set.
        row("upload-shaped answer after the object left is the object's", "upload 5 quiet late",
            "reply-accepted", "idle late step", with(kSettled, { "accepted", "unwatch-line" }));

        // Expiries.
        row("upload late: a filler", "upload 5 quiet", "expiry", "upload 4 filler",
            { "watch-line", "filler" });
        // The held next stays until release runs it.
        row("upload past its fillers: no reply", "upload 0 quiet held:next", "expiry",
            "idle held:next", { "clear-reply", "unwatch-line", "unanswered", "release" });
        // A late check sends its one filler, 5 becoming 4, with no timer restart.
        row("check late: its one filler", "check 5", "expiry", "check 4", { "filler" });
        // With a command held, the timer also restarts so that a further expiry comes.
        row("check late with a command held", "check 5 held:write", "expiry", "check 4 held:write",
            { "start-timer", "filler" });
        // At 4 with nothing held, an expiry changes nothing, so the check waits.
        row("check past its filler waits without limit", "check 4", "expiry", "check 4", {});
        // At 4 with a command held, the erase is given up, late is set and the held command is
        // released.
        row("erase past its filler given up for the held command", "erase 4 held:write", "expiry",
            "idle late held:write", { "clear-reply", "release" });
        // With nothing awaited, an expiry does nothing.
        row("expiry with nothing awaited", "idle", "expiry", "idle", {});
    }
    // Both texts are parsed fresh for each row, and the step is compared against them.
    void transitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(QString, to);
        QFETCH(QStringList, effects);
        const LinkStep step = linkTransition(state(from), input(event));
        // The text comparison gives a readable difference on failure; the equality then holds the
        // whole state to what state(to) parses.
        QCOMPARE(describe(step.state), to);
        QVERIFY(step.state == state(to));
        // Effects are compared as name lists in table order, which with() has already applied to
        // the expected side.
        QCOMPARE(effectNames(step.effects), effects);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLinkState)
#include "tst_link_state.moc"
