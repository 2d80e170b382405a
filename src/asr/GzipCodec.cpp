#include "asr/GzipCodec.h"

#include <array>
#include <cstring>
#include <memory>
#include <zlib.h>

QString CompressionError::description() const
{
    const QString code = QString::number(m_code);
    switch (m_kind) {
    case Kind::initialization:
        return QStringLiteral("gzip 初始化失败（") + code + QStringLiteral("）。");
    case Kind::outputTooLarge:
        return QStringLiteral("gzip 解压后的数据过大，已停止解压。");
    case Kind::truncated:
        return QStringLiteral("gzip 数据不完整。");
    case Kind::stream:
        break;
    }
    return QStringLiteral("gzip 编解码失败（") + code + QStringLiteral("）。");
}

namespace GzipCodec {

namespace {

constexpr int gzipWindowBits = 31; // 32 KiB window with the gzip wrapper, nothing else accepted
constexpr int chunkSize = 16384;

} // namespace

std::optional<CompressionError> appendGzip(const QByteArray& input, QByteArray& out)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    const int initStatus =
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (initStatus != Z_OK) {
        return CompressionError(CompressionError::Kind::initialization, initStatus);
    }
    static const Bytef emptyInput = 0;
    stream.next_in = input.isEmpty() ? const_cast<Bytef*>(&emptyInput)
                                     : reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());

    // deflateBound counts the gzip wrapper of this stream, so one Z_FINISH always completes.
    const qsizetype start = out.size();
    const uLong bound = deflateBound(&stream, static_cast<uLong>(input.size()));
    out.resize(start + static_cast<qsizetype>(bound));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    stream.avail_out = static_cast<uInt>(bound);
    const int status = deflate(&stream, Z_FINISH);
    const auto produced = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        out.truncate(start);
        return CompressionError(CompressionError::Kind::stream, status);
    }
    out.truncate(start + produced);
    return std::nullopt;
}

GzipResult zlibTransform(const QByteArray& input, bool decompress, qsizetype maxOutput)
{
    if (!decompress) {
        QByteArray compressed;
        if (std::optional<CompressionError> error = appendGzip(input, compressed)) {
            return {{}, error};
        }
        return {compressed, std::nullopt};
    }

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    const int initStatus = inflateInit2(&stream, gzipWindowBits);
    if (initStatus != Z_OK) {
        return {{}, CompressionError(CompressionError::Kind::initialization, initStatus)};
    }

    // zlib never writes through next_in; an empty input still needs a valid address.
    static const Bytef emptyInput = 0;
    stream.next_in = input.isEmpty() ? const_cast<Bytef*>(&emptyInput)
                                     : reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());

    // Not zero-filled: zlib writes before anything is read back.
    const auto chunk = std::make_unique_for_overwrite<std::array<Bytef, chunkSize>>();
    QByteArray result;
    int status = Z_OK;
    bool tooLarge = false;
    for (;;) {
        stream.next_out = chunk->data();
        stream.avail_out = chunkSize;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        const int produced = chunkSize - static_cast<int>(stream.avail_out);
        if (result.size() + produced > maxOutput) {
            tooLarge = true;
            break;
        }
        if (produced > 0) {
            result.append(reinterpret_cast<const char*>(chunk->data()), produced);
        }
        if (status == Z_STREAM_END) {
            break;
        }
        if (stream.avail_in != 0 || stream.avail_out == 0) {
            continue;
        }
        break;
    }
    inflateEnd(&stream);

    if (tooLarge) {
        return {{}, CompressionError(CompressionError::Kind::outputTooLarge, 0)};
    }
    // Input that ran out before the member's end: zlib says Z_OK, or Z_BUF_ERROR when the last
    // output step happened to fill the buffer exactly.
    const bool ranOut = !input.isEmpty() && stream.avail_in == 0 && (status == Z_OK || status == Z_BUF_ERROR);
    if (status != Z_OK && status != Z_STREAM_END && !ranOut) {
        return {{}, CompressionError(CompressionError::Kind::stream, status)};
    }
    // A member without its end (and so without its CRC and length check) is a fragment, not a
    // document.
    if (status != Z_STREAM_END) {
        return {{}, CompressionError(CompressionError::Kind::truncated, 0)};
    }
    return {result, std::nullopt};
}

} // namespace GzipCodec
