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

} // namespace ormelin::linkwords
