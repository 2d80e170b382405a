#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The codec's error: which zlib step failed and the status code zlib returned (0 for outputTooLarge
// and truncated, which are the codec's own verdicts).
class CompressionError {
public:
    enum class Kind { initialization, stream, outputTooLarge, truncated };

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

// The most a gunzip may produce: every document the service sends is far smaller, and a member
// that inflates past this is refused rather than followed.
inline constexpr qsizetype maxInflatedSize = 1024 * 1024;

// Gzip-compresses (decompress = false) or gunzips (decompress = true) a whole buffer in one pass.
// Decompression stops at the end of the first gzip member and fails, with no output, when the
// member ends early, fails its CRC or length check, or would inflate past maxOutput bytes.
GzipResult zlibTransform(const QByteArray& input, bool decompress, qsizetype maxOutput = maxInflatedSize);

// Appends the gzip member of input to out, compressed straight into out's own buffer (every audio
// chunk goes through here: no staging buffer, no copy). On an error out is as it was.
std::optional<CompressionError> appendGzip(const QByteArray& input, QByteArray& out);

} // namespace GzipCodec
