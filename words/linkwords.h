#pragma once
// The operator's words for what the link reports: every Russian text the window shows for the
// link's results, and that ormelin-flash prints and records, comes from here. The link itself
// never uses them; its users choose which to show and how.
#include "link/linkresults.h"

#include <QString>

#include <cstdint>

namespace ormelin::linkwords {

QString portNotOpen();
QString portOpened(const QString &device);
QString cannotOpenPort(const QString &device);
// "проверка связи", "очистка флэш", "запись во флэш", joined with ", ".
QString operationNames(const QList<LinkOperation> &operations);
QString cancelledByPortChange(const QList<LinkOperation> &operations);
QString portLost(const PortLoss &loss);
QString lineStalled(const QString &device);
// An acceptance came before the object could have been received.
QString outOfStep();
QString commandHeld();
QString writeEndedByErase();
QString writeCutByPortChange();

QString resolution(ScreenResolution resolution);
// Empty for an answer that means nothing.
QString eraseOutcome(EraseOutcome outcome);
QString noReply();

QString outputSent(int32_t number);
QString outputUnknownType();
QString badNumberField();

QString emptyList();
QString transferring(int32_t number);
QString refused();
QString prepareFailure(const PrepareFailure &failure);
// The kilobytes the completion message reports: bytes / 1024, halves rounded to even.
int64_t kilobytesRoundedHalfEven(int64_t bytes);
QString completion(int64_t bytes);
// The status line after a completed write: how long it took and how close the effective rate
// came to what the line can carry, so that a slow adapter or a slow controller shows.
QString completionSummary(int64_t bytes, int64_t elapsedMs, double lineBytesPerSecond);

// What ormelin-flash says of a port's task beside the window's words: it waits for answers the
// window waits for without limit, and has no window to show what the operator would see there.
// The port that did not open, with the path that was tried when the name was not already one,
// and the serial component's reason.
QString cannotOpenPortAt(const QString &device, const QString &path, const QString &reason);
QString noReplyToCheck();
QString noReplyToErase();
QString eraseAnswerNotUnderstood();
QString writeNotFinished();
QString objectNotInList(int32_t number);
QString noDeviceMatches();
// With nothing to write: what was compared, and that the controller itself was not read.
QString everythingUnchanged(const QString &report);
// A device lost in the pause after the last object was accepted takes nothing away.
QString lostAfterEverythingWritten(const QString &device, const QString &failure);
QString interrupted();
// A second Ctrl+C cut the object on the line: the controller waits for the rest of it.
QString cutInsideObject();
// The check went unanswered and the write goes ahead: the controller may be inside an object
// of an earlier, cut write, which the write will then find.
QString writeWithoutCheck();

} // namespace ormelin::linkwords
