// The link operations of both sides: words, texts and length-prefixed files, and their limits.
#include <fcntl.h>

#include <future>
#include <thread>

#include "NetFixture.h"
#include "TraceRecorder.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"

namespace Nuvela::Testing {
namespace {

using Dr::Connection;
using Dr::TraceEvent;

// Holds both ends of one loopback connection in a single process, so a test can write on sender
// and read on receiver and then ask the trace what was put on the wire.
class Link : public NetTest {
protected:
    std::unique_ptr<Dr::Listener> listener;
    std::unique_ptr<Connection> sender, receiver;
    TraceRecorder trace;

    void SetUp() override {
        NetTest::SetUp();
        // Events live in a static vector shared by all recorders, so those of an earlier test must
        // be dropped here.
        TraceRecorder::clear();
        listener = Dr::Listener::listen("127.0.0.1", DR_REMOTE_PORT);
        ASSERT_TRUE(listener);
        // A listening socket queues the connection, so connect can finish before accept is called
        // and one thread can open both ends.
        sender = Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
        ASSERT_TRUE(sender);
        sender->setRole("sender");
        receiver = listener->accept(2000, "receiver");
        ASSERT_TRUE(receiver);
    }
    // Sends a bare length prefix with no content behind it. The cast keeps the bits, so -1 travels
    // as 0xFFFFFFFF.
    void writeCount(std::int32_t count) {
        const std::uint32_t w = static_cast<std::uint32_t>(count);
        ASSERT_TRUE(sender->writeWord(w, 1000));
    }
};

TEST_F(Link, FilesTravelAsACountAndPiecesOfAtMost65536Bytes) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;
    };
    // The sizes sit around the piece limit: 65537 bytes need a second piece of 1 byte, and an
    // empty file is the count alone.
    for (const Case& c : {Case{0, {}}, Case{65536, {65536}}, Case{65537, {65536, 1}}, Case{3, {3}}}) {
        TraceRecorder::clear();
        std::string content(c.size, '\0');
        // The pattern depends on the size as well as the position (3 bytes give 3, 10, 17), so
        // content left in out.bin by the previous case can't pass for this one.
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7 + c.size);
        writeFile(root / "in.bin", content);
        // Sender and receiver must run at the same time: a large file can fill the socket buffers,
        // and the write then waits until the other end reads.
        auto sent = std::async(std::launch::async, [&] { return Dr::sendFile(*sender, (root / "in.bin").string(), 30000); });
        std::string why;
        EXPECT_TRUE(Dr::receiveFile(*receiver, (root / "out.bin").string(), 45000, 1 << 30, &why)) << why;
        // get() also waits for the sending thread, so its events are complete before the trace is
        // read below.
        EXPECT_TRUE(sent.get());
        EXPECT_TRUE(fs::exists(root / "out.bin"));
        EXPECT_EQ(readFile(root / "out.bin"), content) << c.size;
        const auto writes = trace.of("sender");
        // One write more than there are pieces: the count word goes first.
        ASSERT_EQ(writes.size(), c.pieces.size() + 1) << c.size;
        EXPECT_EQ(writes[0].asked, 4u);
        EXPECT_EQ(writes[0].word, static_cast<std::uint32_t>(c.size));
        EXPECT_EQ(writes[0].timeoutMs, 30000);
        for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(writes[i + 1].asked, c.pieces[i]) << c.size;
    }
}

TEST_F(Link, AFileOf2GiBFailsBeforeAnyByteIsSent) {
    const fs::path big = root / "big.bin";
    { std::ofstream(big) << ""; }
    // One byte more than a signed 32-bit count can hold; 2147483647, tried next, is the largest
    // size that still fits.
    fs::resize_file(big, 2147483648ULL); // sparse
    EXPECT_EQ(Dr::fileSizeOf(big.string()), -1);
    fs::resize_file(big, 2147483647ULL);
    EXPECT_EQ(Dr::fileSizeOf(big.string()), 2147483647);
    fs::resize_file(big, 2147483648ULL);
    EXPECT_FALSE(Dr::sendFile(*sender, big.string(), 1000));
    EXPECT_FALSE(Dr::sendFile(*sender, (root / "missing").string(), 1000));
    EXPECT_FALSE(Dr::sendFile(*sender, root.string(), 1000)); // a folder
    // No event at all for the sender: not even the count word went out, so a failed open or size
    // check leaves the stream in step.
    EXPECT_TRUE(trace.of("sender").empty());
}

TEST_F(Link, DeclaredCountsOutsideTheLimitAreRefusedWithoutReadingOn) {
    struct Case {
        std::int32_t count;
        std::int64_t limit;
        const char* reason;
    };
    // The smallest 32-bit value is written as a subtraction because 2147483648 doesn't fit an int
    // literal. 101 against 100 is the first count over the limit.
    for (const Case& c : {Case{-1, 100, "negative byte count -1"}, Case{-2147483647 - 1, 100, "negative"},
                          Case{101, 100, "byte count 101 exceeds the limit of 100"},
                          Case{2147483647, 1 << 20, "byte count 2147483647 exceeds"}}) {
        writeCount(c.count);
        std::string why;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Dr::receiveFile(*receiver, (root / "x").string(), 60000, c.limit, &why));
        // rfind from position 0 is a prefix test, so a case may give just the start of the
        // message.
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
        // Refused at once: far within the time-out a read of the content would wait for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_FALSE(fs::exists(root / "x"));
        // The refused call took its count word off the stream, so the same connection can carry a
        // second count for receiveBytes.
        writeCount(c.count);
        std::vector<unsigned char> bytes;
        EXPECT_FALSE(Dr::receiveBytes(*receiver, bytes, 60000, c.limit, &why));
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(Link, AFileCutShortKeepsTheEarlierFileWhole) {
    writeFile(root / "scene", "the scene of the earlier job");
    // Announces 1000 bytes, of which 10 follow before the connection closes.
    writeCount(1000);
    ASSERT_EQ(sender->write("0123456789", 10, 1000), 10u);
    sender.reset(); // the master goes away mid-file
    std::string why;
    EXPECT_FALSE(Dr::receiveFile(*receiver, (root / "scene").string(), 2000, 1 << 20, &why));
    EXPECT_EQ(why, "the connection closed before the content arrived");
    EXPECT_EQ(readFile(root / "scene"), "the scene of the earlier job");
    EXPECT_FALSE(fs::exists(root / "scene-tmp"));
    // Unlike a refused count, a file broken off inside its content leaves the receiver closed.
    EXPECT_FALSE(receiver->isOpen());
}

TEST_F(Link, TextsEndAtTheZeroByteAndAreCapped) {
    std::string text;
    ASSERT_TRUE(Dr::sendText(*sender, "2015 7", 1000));
    EXPECT_TRUE(Dr::receiveText(*receiver, text, DR_MAX_PARAMETER_TEXT, 1000, 1000));
    EXPECT_EQ(text, "2015 7");
    EXPECT_EQ(trace.of("sender").back().asked, 7u); // the zero byte in the same write

    // Longer than its message can be: refused once the cap is passed.
    ASSERT_EQ(sender->write(std::string(200, '7').data(), 200, 1000), 200u);
    // The 200 sevens contain no zero byte, so the cap is what ends this read; the text keeps
    // exactly the characters up to it.
    EXPECT_FALSE(Dr::receiveText(*receiver, text, DR_MAX_PARAMETER_TEXT, 1000, 1000));
    EXPECT_EQ(text.size(), std::size_t(DR_MAX_PARAMETER_TEXT));
}

TEST_F(Link, ASlowSenderFailsWithinTheTextsTime) {
    std::thread slow([&] {
        // The loop sends the six characters without a zero byte, so the text is never completed.
        for (char c : std::string("2015 7")) {
            sender->write(&c, 1, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // Every byte comes within its own time-out, but the whole text (1.8 s) not within its time.
    std::string text;
    // Bytes leave at about 0, 300, 600 and 900 ms; the fifth, at 1200 ms, is past the one second
    // allowed.
    EXPECT_FALSE(Dr::receiveText(*receiver, text, DR_MAX_PARAMETER_TEXT, 1000, 1000));
    EXPECT_LT(text.size(), 6u);
    // The thread uses sender by reference and must end before the fixture goes; destroying a
    // joinable thread would also terminate the process.
    slow.join();
}

TEST_F(Link, WordsAreLittleEndianAndAShortReadIsNoWord) {
    ASSERT_TRUE(sender->writeWord(DrSignal::DUMP, 1000));
    unsigned char b[4];
    ASSERT_EQ(receiver->read(b, 4, 1000), 4u);
    EXPECT_EQ(b[0], 0x27);
    EXPECT_EQ(b[1], 0x58);
    EXPECT_EQ(b[2], 0xC0);
    EXPECT_EQ(b[3], 0xC0);
    ASSERT_EQ(sender->write("ab", 2, 1000), 2u);
    // Two of four bytes arrive, and the time-out reports NONE. That is why no real signal may have
    // the value of NONE, as checked below.
    EXPECT_EQ(receiver->readWord(200), DrSignal::NONE);
    for (std::uint32_t w : {DrSignal::MASTER_HELLO, DrSignal::ACKNOWLEDGE, DrSignal::RENDERER_HELLO}) {
        EXPECT_NE(w, DrSignal::DUMP);
        EXPECT_NE(w, DrSignal::END);
        EXPECT_NE(w, DrSignal::NONE);
    }
}

} // namespace
} // namespace Nuvela::Testing
