#pragma once
// One list row made ready for its upload: the row's number and type checked, its file read or
// its picture loaded and encoded into the payload buffer, and the frame's fields worked out; or
// the typed reason why it cannot be sent. The write to flash prepares each row this way just
// before sending it, and anything that checks a list in advance can do the same.
#include "link/linkresults.h"
#include "link/protocol.h"
#include "payload/payload.h"

#include <cstdint>
#include <variant>

namespace ormelin {

class ObjectList;

// How an object type travels: its upload command with the picture kind or font format, whether
// its payload is the picture's pixels rather than the file, and the command that has the
// controller output it. One row per type code.
struct ObjectWire
{
    uint8_t upload;
    uint8_t format; // picture kind or font format; 0 for a script
    bool pixels;
    uint8_t output;
};
const ObjectWire &objectWire(int type);

// Everything the upload frame carries besides the payload bytes, which are in the preparer's
// buffer.
struct PreparedUpload
{
    int row = 0;
    int32_t number = 0;
    int type = 0;
    uint8_t command = 0; // proto::kImageUpload, kFontUpload or kScriptUpload
    uint8_t format = 0; // picture kind or font format
    int32_t width = 0; // picture width and height, for images
    int32_t height = 0;
    int32_t charWidth = 0; // character width and height, for fonts
    int32_t charHeight = 0;
    int32_t size = 0; // payload bytes

    // What the frame carries: a font's character size in place of a picture's.
    UploadFields fields() const;
};

class UploadPreparer
{
public:
    // The row's upload, or why it has none. Only the rows of a font type read their width and
    // height; a relative path is found from the current folder.
    std::variant<PreparedUpload, PrepareFailure> prepare(const ObjectList &list, int row);

    // The payload of the last prepared upload.
    const PayloadBuffer &payload() const { return m_payload; }

private:
    std::variant<PreparedUpload, PrepareFailure> prepareFile(
        PreparedUpload upload, const QString &path);

    PayloadBuffer m_payload;
    PictureHolder m_picture;
};

// Why a file gave no payload, as the upload reports it.
PrepareFailure fileFailure(const FilePayload &read, const QString &path);
// Which kind of failure a row that did not become an upload is.
FailureKind failureKindOf(PrepareProblem problem);

// The SHA-256 of the payload's first `size` bytes: what identifies the bytes an object was sent
// with.
QByteArray payloadSha256(const PayloadBuffer &payload, int32_t size);

// Queues the upload frame and its payload.
void sendPreparedUpload(
    proto::FrameSink &sink, const PreparedUpload &upload, const PayloadBuffer &payload);

} // namespace ormelin
