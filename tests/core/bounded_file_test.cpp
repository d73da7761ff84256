// The reader of config.cfg, the read lists and the calibration backups: bounded in size and line length,
// regular files only.

#include "core/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kor {
namespace {

// Each test writes its files into its own temporary folder.
struct BoundedFileTest : ::testing::Test {
    // The QFile closes when write returns, so the bytes are on disk before ReadBoundedFile opens
    // the path; each call with the same name overwrites the file.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(BoundedFileTest, SizeAndLineBounds) {
    // 100 bytes at most, lines of 10 characters at most, as the cases show.
    const FileBounds small{100, 10};
    const QByteArray ten(10, 'x');
    // line is 1-based and stays 0 when the size is the fault. A single CR just before LF or the
    // end of the file is not counted in a line's length (ten + "\r" passes), but CRs elsewhere are
    // (12 CRs fail).
    const struct {
        const char* name;
        QByteArray bytes;
        bool ok;
        int line;
        const char* reason;
    } cases[] = {
        {"empty", "", true, 0, ""},
        {"lines of the longest length, LF and CR LF", ten + "\n" + ten + "\r\n" + ten, true, 0, ""},
        {"the last line without a line end, CR kept", ten + "\r", true, 0, ""},
        {"exactly the size", QByteArray(100, '\n'), true, 0, ""},
        {"one byte over the size", QByteArray(101, '\n'), false, 0, "larger than 100 bytes"},
        {"a line one over", "ok\n" + ten + "x\n", false, 2, "a line longer than 10 characters"},
        {"the last line one over, no line end", "ok\nok\n" + ten + "x", false, 3,
         "a line longer than 10 characters"},
        {"a line of CRs", "ok\n" + QByteArray(12, '\r') + "\n", false, 2, "a line longer than 10 characters"},
    };
    for (const auto& c : cases) {
        const BoundedRead r = ReadBoundedFile(write(QStringLiteral("f.txt"), c.bytes), small);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.ok) {
            // On success the text is exactly the file's bytes, CRs included.
            EXPECT_EQ(r.text, c.bytes) << c.name;
            continue;
        }
        EXPECT_EQ(r.line, c.line) << c.name;
        EXPECT_TRUE(r.reason.contains(QLatin1String(c.reason))) << c.name << ": " << r.reason.toStdString();
        // On failure no partial text is returned.
        EXPECT_TRUE(r.text.isEmpty()) << c.name;
    }
}

// The stated bound of the service files: 1 MiB, lines of 1024 characters; a line that runs over a chunk
// boundary is measured whole.
TEST_F(BoundedFileTest, TheServiceFileBounds) {
    // Lines of exactly 1024 characters plus CR LF (1026 bytes) are added while they fit, then LFs
    // pad the file to exactly kTextFileMaxBytes, so it sits on both limits at once.
    QByteArray full;
    const QByteArray line = QByteArray(1024, 'a') + "\r\n";
    while (full.size() + line.size() <= kTextFileMaxBytes)
        full += line;
    full += QByteArray(kTextFileMaxBytes - full.size(), '\n');
    ASSERT_EQ(full.size(), kTextFileMaxBytes);
    EXPECT_TRUE(ReadBoundedFile(write(QStringLiteral("full"), full)).ok);
    // A single extra byte must fail with the size message.
    const BoundedRead over = ReadBoundedFile(write(QStringLiteral("over"), full + "\n"));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.reason, QStringLiteral("larger than 1 MiB, the most such a file may be"));

    const QByteArray longLine = QByteArray(70000, '\n') + QByteArray(1025, 'b') + "\n";
    const BoundedRead r = ReadBoundedFile(write(QStringLiteral("long"), longLine));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, 70001);
}

// Only missing paths and non-regular files are checked here.
TEST_F(BoundedFileTest, OnlyRegularFiles) {
    EXPECT_EQ(ReadBoundedFile(dir.filePath(QStringLiteral("missing"))).reason, QStringLiteral("not found"));
    EXPECT_EQ(ReadBoundedFile(dir.path()).reason, QStringLiteral("not a regular file"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(ReadBoundedFile(fifo).reason, QStringLiteral("not a regular file")); // never blocks
    // A character device such as /dev/zero is refused by its type rather than read.
    EXPECT_EQ(ReadBoundedFile(QStringLiteral("/dev/zero")).reason, QStringLiteral("not a regular file"));
}

} // namespace
} // namespace kor
