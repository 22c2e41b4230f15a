// The terminal logger of the command-line renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TerminalLogger.h"

using namespace Nuvela;
using namespace Nuvela::Cli;

namespace {

// Checks the exact text a terminal logger writes to its output and error streams, in plain and in
// interactive mode. Temporary files take the place of the two streams, and the logger is destroyed
// before they are read, so anything it writes on its way out is compared too. The helper flushes
// and rewinds a file, then reads it in blocks until a read returns nothing.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, n);
    return text;
}

TEST(TerminalLogger, SeparatesErrorsAndShowsProgress) {
    for (bool interactive : {false, true}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        {
            TerminalLogger logger(out, err, interactive);
            logger.setStage(6);
            logger.progress(0.5f);
            // The plain output expected below goes straight from the progress line to the report
            // line, so this caption must leave no trace there.
            logger.log(String("Pass 3"), Abstract::Logger::LOG_PASS_CAPTION);
            logger.log(String("Samples: 12"), Abstract::Logger::LOG_TIMING);
            logger.log(String("no light"), Abstract::Logger::LOG_ERROR);
            // The line feed and the space after it come out as one space, and the escape byte as
            // visible text, so a message can neither start a new line nor send a command to the
            // terminal.
            logger.log(String("bad line.\n Whole line : \x1b[2J"), Abstract::Logger::LOG_ERROR);
        }
        const std::string text = contents(out);
        EXPECT_EQ(contents(err), "error: no light\nerror: bad line. Whole line : \\x1b[2J\n");
        if (interactive) {
            // One status line rewritten in place, closed before the report line.
            EXPECT_EQ(text.rfind("\r\033[KRendering\r\033[KRendering  50%", 0), 0u) << text;
            EXPECT_NE(text.find("\nSamples: 12\n"), std::string::npos) << text;
            EXPECT_EQ(text.back(), '\n');
        } else {
            // Plain lines only: the stage, one progress line, then the report.
            EXPECT_EQ(text, "Rendering\nRendering 50%\nSamples: 12\n");
        }
        std::fclose(out);
        std::fclose(err);
    }
}

} // namespace
