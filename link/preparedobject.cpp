/*
 * Turns one list row into an upload. prepare checks the number cell, looks up the type and checks
 * the number's range. It then follows the type's wire row: a font reads its character size and
 * then its file, a script reads its file, and a picture is loaded, with pixel types encoding its
 * pixels and other types sending the file's bytes. Every payload goes into the preparer's one
 * buffer, so each prepare replaces the bytes of the last. sendPreparedUpload queues the header
 * chosen by the command and then the payload.
 */
#include "link/preparedobject.h"

#include "common/numparse.h"
#include "objlist/objectlist.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>

namespace ormelin {

// The table is indexed by type code, so its rows must stay in code order; at() throws
// std::out_of_range for a code outside 0 to kObjectTypeCount − 1.
const ObjectWire &objectWire(int type)
{
    using namespace proto;
    static const std::array<ObjectWire, kObjectTypeCount> kWire { {
        { kImageUpload, kPictureKindJpeg, false, kOutputImage }, // TypeJpeg: the file's bytes
        { kImageUpload, kPictureKindPixels, true, kOutputImage }, // TypeBitmap
        { kFontUpload, kFontFormatMicrochip, false, kFontSample3 }, // TypeMicrochipFont
        { kFontUpload, kFontFormatMonospace, false, kFontSample3 }, // TypeMonoFont
        { kScriptUpload, 0, false, kOutputScript }, // TypeScript
    } };
    return kWire.at(std::size_t(type));
}

UploadFields PreparedUpload::fields() const
{
    // A font's character width and height take the picture's width and height places in the
    // fields.
    const bool font = command == proto::kFontUpload;
    return { number, type, command, format, font ? charWidth : width, font ? charHeight : height,
        size };
}

std::variant<PreparedUpload, PrepareFailure> UploadPreparer::prepare(
    const ObjectList &list, int row)
{
    PrepareFailure failure;
    // The checks run in order, and the first one that fails is reported. A row with an unparsable
    // number and an unknown type gives BadNumber, while a number out of range with an unknown type
    // gives UnknownType.
    const auto number = parseNumber(list.cell(row, ColNumber));
    if (!number) {
        failure.problem = PrepareProblem::BadNumber;
        return failure;
    }
    const QString typeText = list.cell(row, ColType);
    const int type = lookupObjectType(typeText);
    if (type < 0) {
        failure.problem = PrepareProblem::UnknownType;
        failure.typeText = typeText;
        return failure;
    }
    if (*number < 0 || *number > kMaxObjectNumber) {
        failure.problem = PrepareProblem::NumberOutOfRange;
        failure.number = *number;
        return failure;
    }

    const ObjectWire &wire = objectWire(type);
    PreparedUpload upload;
    upload.row = row;
    upload.number = *number;
    upload.type = type;
    upload.command = wire.upload;
    upload.format = wire.format;
    const QString path = list.cell(row, ColFile);

    if (wire.upload == proto::kFontUpload) {
        const auto width = parseNumber(list.cell(row, ColWidth));
        // Height is parsed only once width has parsed, and either one failing gives BadCharSize.
        const auto height = width ? parseNumber(list.cell(row, ColHeight)) : std::nullopt;
        if (!width || !height) {
            failure.problem = PrepareProblem::BadCharSize;
            return failure;
        }
        // Negative values pass and go out as their low byte, as the list editor lets them in.
        if (*height > 255 || *width > 255) {
            failure.problem = PrepareProblem::CharSizeOutOfRange;
            return failure;
        }
        upload.charWidth = *width;
        upload.charHeight = *height;
        return prepareFile(upload, path);
    }
    if (wire.upload == proto::kScriptUpload)
        return prepareFile(upload, path);

    // The path is set before loading so that both catch branches report it.
    failure.path = path;
    try {
        m_picture.load(path);
        // Only pixel types take their size from the encoding. A JPEG is still loaded, which checks
        // it and gives its width and height, and then its file's bytes are read as the payload.
        if (wire.pixels)
            upload.size = m_picture.encodePixels(m_payload);
    } catch (const PictureError &e) {
        failure.problem = PrepareProblem::PictureInvalid;
        failure.detail = e.text();
        return failure;
    } catch (const Failure &e) {
        // A picture that cannot be opened at all, or cut short, or not a bitmap where pixels are
        // wanted: its own text says which.
        failure.problem = PrepareProblem::PictureFailure;
        failure.detail = e.text();
        return failure;
    }
    upload.width = m_picture.width();
    upload.height = m_picture.height();
    // The buffer already holds the encoded pixels, so a pixel type returns here without reading
    // the file.
    if (wire.pixels)
        return upload;
    return prepareFile(upload, path);
}

std::variant<PreparedUpload, PrepareFailure> UploadPreparer::prepareFile(
    PreparedUpload upload, const QString &path)
{
    // readFilePayload fills m_payload; on failure, fileFailure turns its status and reason into a
    // PrepareFailure.
    const FilePayload read = readFilePayload(path, m_payload);
    if (!read)
        return fileFailure(read, path);
    upload.size = read.size;
    return upload;
}

PrepareFailure fileFailure(const FilePayload &read, const QString &path)
{
    PrepareFailure failure;
    // Every status other than TooLong counts as FileUnreadable.
    failure.problem = read.status == FilePayload::Status::TooLong ? PrepareProblem::FileTooLong
                                                                  : PrepareProblem::FileUnreadable;
    failure.path = path;
    failure.detail = read.reason;
    return failure;
}

FailureKind failureKindOf(PrepareProblem problem)
{
    switch (problem) {
    case PrepareProblem::FileUnreadable:
    case PrepareProblem::FileTooLong:
        return FailureKind::File;
    case PrepareProblem::PictureInvalid:
    case PrepareProblem::PictureFailure:
        return FailureKind::Picture;
    case PrepareProblem::BadNumber:
    case PrepareProblem::UnknownType:
    case PrepareProblem::NumberOutOfRange:
    case PrepareProblem::BadCharSize:
    case PrepareProblem::CharSizeOutOfRange:
        // These five problems fall through to the return below, so they all share
        // FailureKind::Row.
        break;
    }
    return FailureKind::Row;
}

QByteArray payloadSha256(const PayloadBuffer &payload, int32_t size)
{
    // A negative size is clamped to 0, which hashes no bytes.
    return QCryptographicHash::hash(
        QByteArrayView(payload.data(), std::max<int32_t>(size, 0)), QCryptographicHash::Sha256);
}

void sendPreparedUpload(
    proto::FrameSink &sink, const PreparedUpload &upload, const PayloadBuffer &payload)
{
    switch (upload.command) {
    case proto::kImageUpload:
        proto::sendImageUpload(
            sink, upload.number, upload.width, upload.height, upload.format, upload.size);
        break;
    case proto::kFontUpload:
        proto::sendFontUpload(
            sink, upload.number, upload.format, upload.size, upload.charWidth, upload.charHeight);
        break;
    // Any command other than image or font sends a script header.
    default:
        proto::sendScriptUpload(sink, upload.number, upload.size);
        break;
    }
    // The payload is queued right after its header on the same sink.
    proto::sendPayload(sink, payload.data(), upload.size);
}

} // namespace ormelin
