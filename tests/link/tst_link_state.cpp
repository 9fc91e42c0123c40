// Every rule of the link's conversation as one row: a state, an event (and whether a command is
// held behind the awaited one), the state it leads to and what the controller then does.
//
// States are written as "closed", "idle", or the awaited command with its fillers left:
// "check 5", "erase 4", "upload 3 quiet"; an upload also says where its bytes are: the object's
// still leaving the writer ("object"), out of it but not yet carried by the line ("crossing"), a
// filler's leaving the writer ("filler"), or none on the way ("quiet"). "late" marks a given-up
// check or erase whose answer may still come, "gone" a port whose device has gone.
#include "link/linkstate.h"

#include <QStringList>
#include <QTest>

#include <utility>

using namespace ormelin;

namespace {

using Phase = LinkState::Phase;
using Line = LinkState::Line;

LinkState state(const QString &text)
{
    const QStringList t = text.split(QLatin1Char(' '));
    LinkState s;
    const QString &phase = t.value(0);
    qsizetype next = 1;
    if (phase == QLatin1String("idle")) {
        s.phase = Phase::Idle;
    } else if (phase != QLatin1String("closed")) {
        s.phase = Phase::Awaiting;
        s.command = phase == QLatin1String("check") ? Awaited::Check
            : phase == QLatin1String("erase")       ? Awaited::Erase
                                                    : Awaited::Upload;
        s.fillersLeft = uint8_t(t.value(next++).toInt());
        if (s.command == Awaited::Upload) {
            const QString &line = t.value(next++);
            s.line = line == QLatin1String("object") ? Line::Object
                : line == QLatin1String("crossing")  ? Line::Crossing
                : line == QLatin1String("filler")    ? Line::Filler
                                                     : Line::Quiet;
        }
    }
    s.lateAnswerPossible = t.mid(next).contains(QStringLiteral("late"));
    s.deviceGone = t.mid(next).contains(QStringLiteral("gone"));
    return s;
}

// The same notation back, for a failure's message.
QString describe(const LinkState &s)
{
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
    return text;
}

const std::pair<LinkEffect, const char *> kEffectNames[] = {
    { CancelEverything, "cancel" },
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
    { ReleaseHeld, "release" },
};

QStringList effectNames(uint32_t effects)
{
    QStringList names;
    for (const auto &[effect, name] : kEffectNames) {
        if (effects & effect)
            names << QString::fromLatin1(name);
    }
    return names;
}

LinkEvent event(const QString &name)
{
    static const QStringList names { "opened", "closing", "device-gone", "start-check",
        "start-erase", "start-upload", "held", "send-failed", "tx-empty", "line-carried",
        "reply-accepted", "reply-refused", "reply-other", "expiry", "line-stalled", "object-left" };
    const qsizetype i = names.indexOf(name);
    if (i < 0)
        QTest::qFail(qPrintable(QStringLiteral("unknown event ") + name), __FILE__, __LINE__);
    return LinkEvent(i < 0 ? 0 : i);
}

// Effects a command's end always brings.
const QStringList kSettled { "stop-timer", "clear-reply", "release" };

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

class TestLinkState : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("effects");
        const auto row = [](const char *tag, const char *from, const char *event, bool held,
                             const char *to, const QStringList &effects) {
            QTest::newRow(tag) << QString::fromUtf8(from) << QString::fromUtf8(event) << held
                               << QString::fromUtf8(to) << with({}, effects);
        };
        const QStringList reset { "cancel", "stop-timer", "clear-reply", "unwatch-line" };

        // The port.
        row("a port opens", "closed", "opened", false, "idle", {});
        row("whatever was under way is forgotten", "upload 2 filler late", "opened", false, "idle",
            {});
        row("port changed while a check waits", "check 4 late", "closing", true, "closed", reset);
        row("no port, nothing to close", "closed", "closing", false, "closed", {});
        row("device gone under an upload", "upload 2 filler late", "device-gone", true, "idle gone",
            with(reset, { "loss" }));
        row("device gone, told once", "idle gone", "device-gone", false, "idle gone", {});
        row("device gone with no port", "closed", "device-gone", false, "closed", {});

        // Starting commands.
        row("check", "idle", "start-check", false, "check 5", { "clear-reply", "start-timer" });
        row("erase, a given-up answer still due", "idle late", "start-erase", false, "erase 5 late",
            { "clear-reply", "start-timer" });
        row("check on a lost device", "idle gone", "start-check", false, "check 5 gone",
            { "clear-reply", "start-timer" });
        row("upload, a given-up answer still due", "idle late", "start-upload", false,
            "upload 5 object late", { "stop-timer", "clear-reply", "watch-line" });
        row("upload with no port", "closed", "start-upload", false, "closed", {});

        // Holding: one command on the line at a time.
        row("held behind a check before its filler", "check 5", "held", true, "check 5", {});
        row("held behind a check past its filler: one more expiry", "check 4", "held", true,
            "check 4", { "start-timer" });
        row("held behind an erase past its filler", "erase 4", "held", true, "erase 4",
            { "start-timer" });
        row("held behind an upload", "upload 3 quiet", "held", true, "upload 3 quiet", {});

        // A frame that did not go out gets no reply.
        row("check not sent", "check 5 gone", "send-failed", false, "idle gone",
            with(kSettled, { "unwatch-line" }));
        row("upload not sent", "upload 5 object", "send-failed", true, "idle",
            with(kSettled, { "unwatch-line", "dropped" }));
        row("nothing awaited", "idle", "send-failed", false, "idle", {});

        // The response count starts once the bytes have left, and not before the line can have
        // carried them; a line that stops taking them ends the upload.
        row("object has left the writer", "upload 5 object", "tx-empty", false, "upload 5 crossing",
            { "unwatch-line", "wait-line" });
        row("the line can have carried it: the count starts", "upload 5 crossing", "line-carried",
            false, "upload 5 quiet", { "start-timer" });
        row("line carried, nothing crossing", "upload 4 quiet", "line-carried", false,
            "upload 4 quiet", {});
        row("filler has left", "upload 4 filler", "tx-empty", false, "upload 4 quiet",
            { "unwatch-line", "start-count" });
        row("transmit-empty while counting", "upload 4 quiet", "tx-empty", false, "upload 4 quiet",
            {});
        row("transmit-empty during a check", "check 5", "tx-empty", false, "check 5", {});
        row("object stalled", "upload 5 object", "line-stalled", true, "idle",
            with(kSettled, { "purge", "stalled", "unwatch-line" }));
        row("filler stalled", "upload 1 filler late", "line-stalled", false, "idle late",
            with(kSettled, { "purge", "stalled", "unwatch-line" }));
        row("stall watch after the object left the writer", "upload 5 crossing", "line-stalled",
            false, "upload 5 crossing", {});

        // Replies.
        row("reply while idle is thrown away", "idle late", "reply-accepted", false, "idle late",
            { "clear-reply" });
        row("check answered", "check 5", "reply-other", true, "idle",
            with(kSettled, { "resolution" }));
        row("erase answered, a given-up answer still due", "erase 4 late", "reply-refused", false,
            "idle late", with(kSettled, { "erase-outcome" }));
        row("object accepted", "upload 5 quiet", "reply-accepted", false, "idle",
            with(kSettled, { "accepted", "unwatch-line" }));
        row("any other status is an acceptance", "upload 5 quiet", "reply-other", false, "idle",
            with(kSettled, { "accepted", "unwatch-line" }));
        row("accepted while a filler leaves", "upload 3 filler", "reply-accepted", false, "idle",
            with(kSettled, { "accepted", "unwatch-line" }));
        row("object refused", "upload 4 quiet", "reply-refused", true, "idle",
            with(kSettled, { "refused", "unwatch-line" }));
        row("refusal taken while the object leaves", "upload 5 object late", "reply-refused", false,
            "idle late", with(kSettled, { "refused", "unwatch-line" }));
        row("no answer of another shape before the object has left", "upload 5 object",
            "reply-other", false, "upload 5 object", { "clear-reply" });
        row("an acceptance before the object has left the program: out of step", "upload 5 object",
            "reply-accepted", true, "idle",
            with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        row("out of step, a given-up answer still due", "upload 3 object late", "reply-accepted",
            false, "idle late", with(kSettled, { "purge", "out-of-step", "unwatch-line" }));
        row("the object has left before the writer says so", "upload 5 object", "object-left",
            false, "upload 5 crossing", { "unwatch-line", "wait-line" });
        row("object left, told after the writer did", "upload 5 crossing", "object-left", false,
            "upload 5 crossing", {});
        row("object left with no upload awaited", "check 5", "object-left", false, "check 5", {});
        row("a check's answer while the object crosses the line", "upload 5 crossing",
            "reply-other", false, "upload 5 crossing", { "clear-reply" });
        row("the object's own answer from a far end faster than the line", "upload 5 crossing",
            "reply-accepted", false, "idle", with(kSettled, { "accepted", "unwatch-line" }));
        row("given-up check's answer while the object leaves", "upload 5 object late",
            "reply-other", false, "upload 5 object", { "clear-reply" });
        row("given-up answer after the object left, shaped as a check's or an erase's",
            "upload 5 quiet late", "reply-other", false, "upload 5 quiet", { "clear-reply" });
        row("upload-shaped answer after the object left is the object's", "upload 5 quiet late",
            "reply-accepted", false, "idle late", with(kSettled, { "accepted", "unwatch-line" }));

        // Expiries.
        row("upload late: a filler", "upload 5 quiet", "expiry", false, "upload 4 filler",
            { "watch-line", "filler" });
        row("upload past its fillers: no reply", "upload 0 quiet", "expiry", true, "idle",
            { "clear-reply", "unwatch-line", "unanswered", "release" });
        row("check late: its one filler", "check 5", "expiry", false, "check 4", { "filler" });
        row("check late with a command held", "check 5", "expiry", true, "check 4",
            { "start-timer", "filler" });
        row("check past its filler waits without limit", "check 4", "expiry", false, "check 4", {});
        row("erase past its filler given up for the held command", "erase 4", "expiry", true,
            "idle late", { "clear-reply", "release" });
        row("expiry with nothing awaited", "idle", "expiry", false, "idle", {});
    }
    void transitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(bool, held);
        QFETCH(QString, to);
        QFETCH(QStringList, effects);
        const LinkStep step = linkTransition(state(from), ::event(event), held);
        QCOMPARE(describe(step.state), to);
        QVERIFY(step.state == state(to));
        QCOMPARE(effectNames(step.effects), effects);
    }
};

QTEST_GUILESS_MAIN(TestLinkState)
#include "tst_link_state.moc"
