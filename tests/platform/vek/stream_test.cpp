/*
 * Checks the file-backed binary stream's guards and plain transfers. Oversized read and write
 * sizes are refused with their own messages before any I/O. Short reads, writes to a read-only
 * file and use after close raise I/O errors, and writes land at the position last sought. The last
 * test converts the stored message constants to UTF-8 to compare them with the Japanese text.
 */
#include "platform/vek/binaryfilestreamkelp.h"
#include "platform/vek/vekmessages.h"
#include "support/scratchdir.h"
#include "vektestsupport.h"

#include <gtest/gtest.h>

namespace {

using vektest::errorOf;

TEST(VekStream, RefusesHugeTransfersBeforeTouchingTheFile) {
    quaven::test::ScratchDir dir;
    std::string path = dir.write("a.bin", "0123456789");
    vek::BinaryFileStreamKelp stream;
    ASSERT_TRUE(stream.open(path, 1, 4));
    char buffer[16];
    // Both sizes exceed what the stream accepts, so the refusal comes before the file is read and
    // the position stays at 0.
    EXPECT_EQ(errorOf([&] { stream.read(buffer, 0xFFFFFFFFull); }),
              "読み取りサイズが大きすぎます。");
    EXPECT_EQ(errorOf([&] { stream.read(buffer, 1ull << 40); }), "読み取りサイズが大きすぎます。");
    EXPECT_EQ(stream.tell(), 0u) << "nothing was read";
    EXPECT_EQ(errorOf([&] { stream.write(buffer, 0xFFFFFFFFull); }),
              "書き込みサイズが大きすぎます。");

    stream.seek(8);
    // From offset 8 only 2 of the 10 bytes remain, so a 3-byte request counts as a failed read
    // rather than a short one.
    EXPECT_EQ(errorOf([&] { stream.read(buffer, 3); }), "ファイルの読み込みに失敗しました。");
    stream.seek(0);
    stream.read(buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(errorOf([&] { stream.write(buffer, 1); }), "ファイルの書き込みに失敗しました。")
        << "opened for reading only";
    EXPECT_EQ(stream.size(), 10u);

    stream.close();
    EXPECT_EQ(errorOf([&] { stream.seek(0); }), "ファイルのシークに失敗しました。");
    EXPECT_EQ(errorOf([&] { stream.read(buffer, 1); }), "ファイルの読み込みに失敗しました。");
}

TEST(VekStream, WritesThroughTheFile) {
    quaven::test::ScratchDir dir;
    vek::BinaryFileStreamKelp stream;
    ASSERT_TRUE(stream.open(dir.file("w.bin"), 2, 4));
    stream.write("abcdef", 6);
    stream.seek(2);
    stream.write("XY", 2);
    stream.close();
    EXPECT_EQ(dir.read("w.bin"), "abXYef");
}

// The texts are stored in code page 932 and say what they should.
TEST(VekStream, MessagesAreCodePage932) {
    EXPECT_EQ(vektest::cp932ToUtf8(vek::msg::kPathNoLeadingSeparator),
              "アーカイブ内パス指定は必ず/や\\で始まらなければなりません。");
    EXPECT_EQ(vektest::cp932ToUtf8(vek::msg::kBlockRegisterFailed),
              "ブロックの読み込み・登録に失敗しました。");
    std::string noContents = vek::msg::kNoContentsBefore;
    noContents.append("x").append(vek::msg::kNoContentsAfter);
    EXPECT_EQ(vektest::cp932ToUtf8(noContents), "内容が取得できないリソース'x'が指定されました。");
}

} // namespace
