/*
 * Builds the controller's command frames byte by byte on a FrameSink and keeps no state of its
 * own. Most frames open with two lead bytes and the command code, carry little-endian fields cut
 * from int32 values, and close by repeating the code. The font sample sends three frames back to
 * back, and the later two have one lead byte each. A payload follows its upload frame through a
 * separate sendPayload call.
 */
#include "link/protocol.h"

#include <QByteArray>
#include <QString>
#include <initializer_list>

namespace ormelin::proto {
namespace {

// Each byte gets its own WriteByte call, in list order.
void putBytes(FrameSink &sink, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        sink.WriteByte(b);
}

void put8(FrameSink &sink, int32_t value)
{
    sink.WriteByte(uint8_t(uint32_t(value) & 0xFFu));
}

// The low byte goes first, so 300 (0x012C) goes out as 2C 01 and -1 goes out as FF FF.
void put16(FrameSink &sink, int32_t value)
{
    const auto v = uint32_t(value);
    sink.WriteByte(uint8_t(v & 0xFFu));
    sink.WriteByte(uint8_t((v >> 8) & 0xFFu));
}

// The three bytes go low first, so 70000 (0x011170) goes out as 70 11 01; bits above 23 are
// dropped.
void put24(FrameSink &sink, int32_t value)
{
    const auto v = uint32_t(value);
    sink.WriteByte(uint8_t(v & 0xFFu));
    sink.WriteByte(uint8_t((v >> 8) & 0xFFu));
    sink.WriteByte(uint8_t((v >> 16) & 0xFFu));
}

// An empty text queues nothing, not even an empty WriteBytes call.
void putText(FrameSink &sink, const QByteArray &text)
{
    if (!text.isEmpty())
        sink.WriteBytes(text.constData(), int32_t(text.size()));
}

// The frames' texts, in Windows-1251 as they go down the line.
// "Удалить объекты": the controller erases only on this confirmation.
constexpr char kEraseText[] = "\xD3\xE4\xE0\xEB\xE8\xF2\xFC\x20\xEE\xE1\xFA\xE5\xEA\xF2\xFB";
// "Шрифт номер ", followed by the object's number in decimal.
constexpr char kFontSampleText[] = "\xD8\xF0\xE8\xF4\xF2\x20\xED\xEE\xEC\xE5\xF0\x20";

} // namespace

void sendConnectionCheck(FrameSink &sink)
{
    putBytes(sink, { kLeadByte, kLeadByte, kConnectionCheck, kConnectionCheck });
}

// Lead, lead, code, number, width, height (16 bits each), kind, size (24 bits), code: 14 bytes.
void sendImageUpload(
    FrameSink &sink, int32_t number, int32_t width, int32_t height, uint8_t kind, int32_t size)
{
    putBytes(sink, { kLeadByte, kLeadByte, kImageUpload });
    put16(sink, number);
    put16(sink, width);
    put16(sink, height);
    sink.WriteByte(kind);
    put24(sink, size);
    sink.WriteByte(kImageUpload);
}

// Lead, lead, code, number (16 bits), format, size (24 bits), character width and height (8 bits
// each), code: 12 bytes.
void sendFontUpload(FrameSink &sink, int32_t number, uint8_t format, int32_t size,
    int32_t charWidth, int32_t charHeight)
{
    putBytes(sink, { kLeadByte, kLeadByte, kFontUpload });
    put16(sink, number);
    sink.WriteByte(format);
    put24(sink, size);
    put8(sink, charWidth);
    put8(sink, charHeight);
    sink.WriteByte(kFontUpload);
}

void sendScriptUpload(FrameSink &sink, int32_t number, int32_t size)
{
    putBytes(sink, { kLeadByte, kLeadByte, kScriptUpload });
    put16(sink, number);
    put24(sink, size);
    sink.WriteByte(kScriptUpload);
}

// A null pointer, or a size of zero or less, queues nothing.
void sendPayload(FrameSink &sink, const uint8_t *bytes, int32_t size)
{
    if (bytes && size > 0)
        sink.WriteBytes(bytes, size);
}

void sendEraseObjects(FrameSink &sink)
{
    putBytes(sink, { kLeadByte, kLeadByte, kEraseObjects });
    putText(sink, QByteArray(kEraseText));
    sink.WriteByte(kEraseObjects);
}

// Number (16 bits), four zero bytes, then the code again: 10 bytes, the same layout as
// sendOutputScript.
void sendOutputImage(FrameSink &sink, int32_t number)
{
    putBytes(sink, { kLeadByte, kLeadByte, kOutputImage });
    put16(sink, number);
    putBytes(sink, { 0, 0, 0, 0, kOutputImage });
}

void sendOutputScript(FrameSink &sink, int32_t number)
{
    putBytes(sink, { kLeadByte, kLeadByte, kOutputScript });
    put16(sink, number);
    putBytes(sink, { 0, 0, 0, 0, kOutputScript });
}

void sendFontSample(FrameSink &sink, int32_t number)
{
    const QByteArray text = QByteArray(kFontSampleText) + QByteArray::number(number);

    putBytes(sink, { kLeadByte, kLeadByte, kFontSample1 });
    put16(sink, number);
    sink.WriteByte(kFontSample1);

    putBytes(sink, { kLeadByte, kFontSample2, 0, 0, 0, 0, kFontSample2 });

    putBytes(sink, { kLeadByte, kFontSample3, kFontSample3 });
    putText(sink, text);
    // A zero byte ends the third frame's text; that frame has no closing command code.
    sink.WriteByte(0);
}

void sendFiller(FrameSink &sink)
{
    // One lead byte and eleven zero bytes make 12 bytes, with no command code.
    putBytes(sink, { kLeadByte, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
}

} // namespace ormelin::proto
