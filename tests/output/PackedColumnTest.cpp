// The report page's packed columns: what a browser inflates is exactly what was appended,
// across pieces, as UTF-8 and as numbers.
#include "PackedColumn.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {

// One piece inflated as the browser's DecompressionStream("deflate-raw") does: it must be one
// complete raw DEFLATE stream with nothing after it.
QByteArray Inflate(const QByteArray& piece) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
    s.avail_in = static_cast<uInt>(piece.size());
    QByteArray out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char buf[65536];
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, static_cast<qsizetype>(sizeof buf - s.avail_out));
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u) << "bytes after the end of a piece";
    inflateEnd(&s);
    return out;
}

QByteArray Whole(const PackedColumn& column) {
    QByteArray out;
    for (const PackedColumn::Piece& piece : column.pieces()) {
        const QByteArray bytes = Inflate(QByteArray::fromBase64(piece.base64, QByteArray::AbortOnBase64DecodingErrors));
        EXPECT_EQ(bytes.size(), piece.rawSize);
        out += bytes;
    }
    return out;
}

TEST(PackedColumn, PiecesInflateToWhatWasAppended) {
    PackedColumn column;
    EXPECT_EQ(Whole(column), QByteArray());  // an empty column is one empty stream

    // Random bytes (little to compress) past several pieces, appended in odd sizes.
    std::mt19937 random(7);
    QByteArray expected;
    while (expected.size() < 7 * 1024 * 1024) {
        QByteArray chunk(static_cast<qsizetype>(random() % 5000), Qt::Uninitialized);
        for (char& c : chunk) c = static_cast<char>(random());
        column.appendBytes(chunk.constData(), chunk.size());
        expected += chunk;
        if (random() % 3 == 0) {
            column.appendByte('x');
            expected += 'x';
        }
    }
    const std::vector<PackedColumn::Piece> pieces = column.pieces();
    EXPECT_GT(pieces.size(), 2u);
    EXPECT_EQ(column.rawSize(), expected.size());
    EXPECT_TRUE(Whole(column) == expected);

    // Reading does not end the column: what comes after is still there on the next read.
    column.appendBytes("tail", 4);
    EXPECT_TRUE(Whole(column) == expected + "tail");
}

TEST(PackedColumn, TextIsTheSameUtf8AsQtMakes) {
    const QString texts[] = {
        "",
        "plain.txt",
        QString::fromUtf16(u"报告 2024.docx"),
        QString::fromUtf16(u"é\u07FF\u0800\uFFFF"),    // the edges of two- and three-byte forms
        QString::fromUtf16(u"\U0001F600 \U00010000"),  // four bytes: a surrogate pair
        QString::fromUtf16(u"bad\uFFFDbyte"),
        QString(QChar(0xD800)) + "lone" + QChar(0xDC00),  // unpaired halves of a pair
        QString(QChar(0xDBFF)),                           // a high half at the very end
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        PackedColumn column;
        column.appendUtf8(text);
        EXPECT_EQ(Whole(column), text.toUtf8());
        EXPECT_EQ(column.rawSize(), text.toUtf8().size());
    }
}

TEST(PackedColumn, NumbersAreSevenBitsAByteLowestFirst) {
    struct Case {
        std::uint64_t value;
        QByteArray bytes;
    };
    const Case cases[] = {
        {0, QByteArray("\x00", 1)},
        {127, "\x7f"},
        {128, "\x80\x01"},
        {300, "\xac\x02"},
        {std::uint64_t{1} << 53, QByteArray("\x80\x80\x80\x80\x80\x80\x80\x10")},
        {~std::uint64_t{0}, QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PackedColumn column;
        column.appendNumber(c.value);
        EXPECT_EQ(Whole(column).toHex(), c.bytes.toHex());
    }
}

}  // namespace
