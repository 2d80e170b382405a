#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The codec's error: which zlib step failed and the status code zlib returned.
class CompressionError {
public:
    enum class Kind { initialization, stream };

    CompressionError(Kind kind, int code)
        : m_kind(kind)
        , m_code(code)
    {
    }

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    // The Chinese message shown to the user.
    QString description() const;

    bool operator==(const CompressionError&) const = default;

private:
    Kind m_kind;
    int m_code;
};

// The bytes a transform produced, or the error that stopped it.
struct GzipResult {
    QByteArray bytes;
    std::optional<CompressionError> error;

    bool ok() const { return !error.has_value(); }
};

namespace GzipCodec {

// Gzip-compresses (decompress = false) or gunzips (decompress = true) a whole buffer in one pass.
// Decompression stops at the end of the first gzip member; a stream that simply runs out of input
// yields what was decoded so far.
GzipResult zlibTransform(const QByteArray& input, bool decompress);

} // namespace GzipCodec
