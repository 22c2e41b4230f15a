/*
 * Checks the two hosts that answer dialogs without a user: one takes the default answer and logs
 * the request, the other replays queued answers and records what it was asked. Code under test
 * reaches the current host through hostUi(), which a ScopedHostUi redirects for the length of its
 * scope. With nothing installed, hostUi() is the headless one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "win/HostUi.h"
#include "win/RecordingHostUi.h"

using namespace Nuvela::Win;

TEST(HeadlessHostUi, TakesTheDefaultAnswerAndLogs) {
    std::vector<std::wstring> log;
    // The callback holds log by reference, so log is declared first and outlives the host.
    HeadlessHostUi ui([&log](const std::wstring& line) { log.push_back(line); });
    const struct {
        MessageButtons buttons;
        MessageAnswer defaultAnswer;
        MessageAnswer answer;
    } cases[] = {
        {MessageButtons::Ok, MessageAnswer::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel, MessageAnswer::Cancel},
        // A default the box does not offer falls back to its first button.
        {MessageButtons::YesNo, MessageAnswer::Ok, MessageAnswer::Yes},
        {MessageButtons::Ok, MessageAnswer::Cancel, MessageAnswer::Ok},
        {MessageButtons::RetryCancel, MessageAnswer::No, MessageAnswer::Retry},
    };
    for (const auto& c : cases) {
        MessageBoxRequest request;
        request.caption = L"Confirmation";
        request.text = L"Really clear the VFB?";
        request.buttons = c.buttons;
        request.defaultAnswer = c.defaultAnswer;
        EXPECT_EQ(ui.messageBox(request), c.answer);
    }
    // Each box logs exactly one line, which makes log[1] the OkCancel row.
    ASSERT_EQ(log.size(), std::size(cases));
    EXPECT_EQ(log[1], L"[Confirmation] Really clear the VFB? (answered Cancel)");

    DialogRequest dialog;
    dialog.caption = L"Nuvela debug assert";
    dialog.detail = L"File: f";
    dialog.buttons = {{1003, L"Dismiss"}, {1004, L"Dismiss+ignore this"}};
    dialog.defaultButton = 1004;
    // 1004 is among the offered buttons and is returned as it stands, whereas 42 below is not.
    EXPECT_EQ(ui.showDialog(dialog), 1004);
    dialog.defaultButton = 42; // unknown: the first button
    EXPECT_EQ(ui.showDialog(dialog), 1003);
    EXPECT_NE(log.back().find(L"File: f"), std::wstring::npos);

    // Declining must leave the caller's path as it was, not clear it.
    std::wstring path = L"unchanged";
    EXPECT_FALSE(ui.chooseFile(FileDialogRequest {}, path));
    EXPECT_EQ(path, L"unchanged");
}

TEST(HostUi, InstalledImplementationIsUsedUntilRemoved) {
    HostUi* const before = &hostUi();
    RecordingHostUi recording;
    {
        ScopedHostUi installed(recording);
        EXPECT_EQ(&hostUi(), &recording);
        MessageBoxRequest request;
        request.caption = L"WTF";
        request.text = L"boom";
        recording.queueMessageAnswer(MessageAnswer::Cancel);
        EXPECT_EQ(hostUi().messageBox(request), MessageAnswer::Cancel);
        EXPECT_EQ(hostUi().messageBox(request), MessageAnswer::Ok); // queue empty: default
        ASSERT_EQ(recording.messageBoxes().size(), 2u);
        EXPECT_EQ(recording.messageBoxes()[0].request.caption, L"WTF");
    }
    EXPECT_EQ(&hostUi(), before);
    // The scope's end must bring back the earlier host itself, and that is the headless default.
    EXPECT_NE(dynamic_cast<HeadlessHostUi*>(&hostUi()), nullptr);
}
