/*
 * Builds the Russian texts the operator sees for link results. Some are fixed messages, some
 * splice in a device, number or path, and some are composed from smaller builders such as
 * operationNames() and portLost(). Nothing here keeps state: each function builds a new QString
 * from its arguments.
 */
#include "words/linkwords.h"

#include "payload/payload.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace ormelin::linkwords {

namespace {

// WriteToFlash breaks out of the switch and falls through to the final return, which also covers
// any value outside the listed enumerators.
QString operationName(LinkOperation operation)
{
    switch (operation) {
    case LinkOperation::ConnectionCheck:
        return QStringLiteral("проверка связи");
    case LinkOperation::Erase:
        return QStringLiteral("очистка флэш");
    case LinkOperation::WriteToFlash:
        break;
    }
    return QStringLiteral("запись во флэш");
}

} // namespace

QString portNotOpen()
{
    return QStringLiteral("Порт для связи не открыт. Передача невозможна");
}

QString portOpened(const QString &device)
{
    return QStringLiteral("Порт ") + device + QStringLiteral(" открыт");
}

QString cannotOpenPort(const QString &device)
{
    return QStringLiteral("Не могу открыть порт ") + device;
}

// Names keep the list's order, and duplicates are kept; an empty list gives an empty string.
QString operationNames(const QList<LinkOperation> &operations)
{
    QStringList names;
    for (LinkOperation operation : operations)
        names << operationName(operation);
    return names.join(u", ");
}

QString cancelledByPortChange(const QList<LinkOperation> &operations)
{
    return QStringLiteral("Отменено из-за смены порта: ") + operationNames(operations);
}

QString portLost(const PortLoss &loss)
{
    QString text = QStringLiteral("Связь с портом ") + loss.device + QStringLiteral(" потеряна");
    // The cancellation clause is added only when something was cancelled, so a loss with nothing
    // pending ends at "потеряна".
    if (!loss.cancelled.isEmpty())
        text += QStringLiteral(". Отменено: ") + operationNames(loss.cancelled);
    return text;
}

QString lineStalled(const QString &device)
{
    return QStringLiteral("Порт ") + device
        + QStringLiteral(" перестал передавать данные. Нет ответа от Тарвикса");
}

QString outOfStep()
{
    return QStringLiteral("Тарвикс ответил раньше, чем мог получить объект: он еще принимал объект "
                          "прерванной записи. Выключите и включите Тарвикс и запишите список "
                          "целиком");
}

QString commandHeld()
{
    return QStringLiteral("Ждем ответа Тарвикса на предыдущую команду");
}

QString writeEndedByErase()
{
    // Reuses the Erase operation name, so the wording matches what operationNames() shows.
    return QStringLiteral("Запись во флэш прервана: ") + operationName(LinkOperation::Erase);
}

QString writeCutByPortChange()
{
    return QStringLiteral("Запись во флэш прервана: смена порта");
}

QString resolution(ScreenResolution r)
{
    return QStringLiteral("Тарвикс на связи. Разрешение экрана: ") + QString::number(r.first)
        + QLatin1Char('x') + QString::number(r.second);
}

QString eraseOutcome(EraseOutcome outcome)
{
    // NoMeaning and any unlisted value fall through to an empty QString, which callers can test to
    // show nothing.
    switch (outcome) {
    case EraseOutcome::Refused:
        return QStringLiteral("Удаление не выполнено: флэш защищена от записи");
    case EraseOutcome::Erased:
        return QStringLiteral("Таблица объектов во флэш очищена");
    case EraseOutcome::NoMeaning:
        break;
    }
    return QString();
}

QString noReply()
{
    return QStringLiteral("Нет ответа от Тарвикса");
}

QString outputSent(int32_t number)
{
    return QStringLiteral("Команда на вывод объекта ") + QString::number(number)
        + QStringLiteral(" отправлена");
}

QString outputUnknownType()
{
    return QStringLiteral("Неизвестный тип объекта");
}

QString badNumberField()
{
    return QStringLiteral("Ошибка в поле \"Номер объекта\"");
}

QString emptyList()
{
    return QStringLiteral("Список пуст");
}

QString transferring(int32_t number)
{
    return QStringLiteral("Передаем объект ") + QString::number(number);
}

QString refused()
{
    return QStringLiteral("Недостаточно места для записи или замкнута перемычка защиты от записи.");
}

QString prepareFailure(const PrepareFailure &f)
{
    // Each problem reads its own field of the failure: typeText, number or path. PictureFailure
    // and unlisted values fall back to the free-text detail.
    switch (f.problem) {
    case PrepareProblem::BadNumber:
        return badNumberField();
    case PrepareProblem::UnknownType:
        return QStringLiteral("Неизвестный тип объекта: ") + f.typeText;
    case PrepareProblem::NumberOutOfRange:
        return QStringLiteral("Неверный номер объекта: ") + QString::number(f.number);
    case PrepareProblem::BadCharSize:
        return QStringLiteral("Ошибка в поле \"Высота символа\" и/или \"Ширина символа\"");
    case PrepareProblem::CharSizeOutOfRange:
        return QStringLiteral("Недопустимая ширина или высота символа");
    case PrepareProblem::FileUnreadable:
        return QStringLiteral("Ошибка чтения файла ") + f.path;
    case PrepareProblem::FileTooLong:
        return QStringLiteral("Ошибка чтения файла ") + f.path
            + QStringLiteral(": объект не может быть длиннее %1 байт").arg(kMaxFilePayload);
    case PrepareProblem::PictureInvalid:
        return QStringLiteral("Ошибка чтения изображения ") + f.path;
    case PrepareProblem::PictureFailure:
        break;
    }
    return f.detail;
}

QString cannotOpenPortAt(const QString &device, const QString &path, const QString &reason)
{
    QString text = cannotOpenPort(device);
    // The path is added only when it differs from the device name, so a device given as a full
    // path is not shown twice; an empty reason adds no parentheses.
    if (path != device)
        text += QStringLiteral(", путь ") + path;
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text;
}

QString noReplyToCheck()
{
    return QStringLiteral("Нет ответа от Тарвикса на проверку связи");
}

QString noReplyToErase()
{
    return QStringLiteral("Нет ответа от Тарвикса на очистку флэш");
}

QString eraseAnswerNotUnderstood()
{
    return QStringLiteral("Ответ Тарвикса на очистку флэш не распознан");
}

QString writeNotFinished()
{
    return QStringLiteral("Запись во флэш не завершена");
}

QString objectNotInList(int32_t number)
{
    return QStringLiteral("Объекта %1 нет в списке").arg(number);
}

QString noDeviceMatches()
{
    return QStringLiteral("Ни одно устройство не подходит");
}

QString everythingUnchanged(const QString &report)
{
    return QStringLiteral("Все объекты уже записаны и не изменились: каждый совпадает с "
                          "записанным по отчету %1 (флэш Тарвикса не читалась)")
        .arg(report);
}

QString lostAfterEverythingWritten(const QString &device, const QString &failure)
{
    // Every member but the device is left empty, so portLost() adds no "Отменено" clause; the
    // failure is appended only when it is non-empty.
    QString text
        = portLost(PortLoss { device, {}, {} }) + QStringLiteral(" после записи всех объектов");
    if (!failure.isEmpty())
        text += QStringLiteral(": ") + failure;
    return text;
}

QString interrupted()
{
    return QStringLiteral("Прервано: Ctrl+C или сигнал завершения");
}

QString cutInsideObject()
{
    return QStringLiteral("объект передан не целиком, Тарвикс ждет его остаток: выключите и "
                          "включите Тарвикс перед следующей записью");
}

QString writeWithoutCheck()
{
    return QStringLiteral("Тарвикс не ответил на проверку связи; запись идет без нее. Если "
                          "прежняя запись была прервана, Тарвикс может ждать остаток объекта");
}

int64_t kilobytesRoundedHalfEven(int64_t bytes)
{
    // Rounds half to even. For example, 1536 bytes gives quotient 1 with remainder 512; 1 is odd,
    // so the result is 2. 2560 bytes gives 2 with remainder 512; 2 is even, so it stays 2. 1537
    // bytes has remainder 513, so it rounds up to 2. A negative input has a negative remainder and
    // is only truncated.
    int64_t quotient = bytes / 1024;
    const int64_t remainder = bytes % 1024;
    if (remainder > 512 || (remainder == 512 && (quotient % 2) != 0))
        ++quotient;
    return quotient;
}

QString completion(int64_t bytes)
{
    return QStringLiteral("Передача успешно завершена. Передано ")
        + QString::number(kilobytesRoundedHalfEven(bytes)) + QStringLiteral(" кБайт.");
}

QString completionSummary(int64_t bytes, int64_t elapsedMs, double lineBytesPerSecond)
{
    // Kilobytes per second of 1000 bytes, the unit the line's ceiling (22.7 at 250000 baud with
    // two stop bits) is usually quoted in; the share does not depend on the unit anyway.
    QLocale russian(QLocale::Russian, QLocale::Russia);
    // Without group separators, large rates print as one unbroken number.
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    // The elapsed time is clamped to at least 1 ms, so zero or negative time cannot divide by
    // zero. For example, 45400 bytes in 2000 ms gives 2,0 s and 22700 B/s, printed as "22,7
    // кБайт/с" with the Russian decimal comma.
    const double seconds = double(std::max<int64_t>(elapsedMs, 1)) / 1000.0;
    const double rate = double(bytes) / seconds;
    QString text = QStringLiteral("Записано за ") + russian.toString(seconds, 'f', 1)
        + QStringLiteral(" с: ") + russian.toString(rate / 1000.0, 'f', 1)
        + QStringLiteral(" кБайт/с");
    // The share is added only for a positive ceiling, so an unknown or zero ceiling cannot divide
    // by zero. For example, a rate of 11350 B/s against 22700 B/s gives qRound(50.0), shown as
    // "50%".
    if (lineBytesPerSecond > 0) {
        text += QStringLiteral(", ") + QString::number(qRound(100.0 * rate / lineBytesPerSecond))
            + QStringLiteral("% предельной скорости линии (")
            + russian.toString(lineBytesPerSecond / 1000.0, 'f', 1) + QStringLiteral(" кБайт/с)");
    }
    return text;
}

} // namespace ormelin::linkwords
