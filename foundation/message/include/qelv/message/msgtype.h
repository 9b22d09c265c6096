#pragma once

namespace qelv::message {

// Kind of the system's modal message dialog.
enum TMsgType {
    mtInfo = 0,
    mtError = 1,
    mtWarning = 2,
    mtConfirmA = 3,
    mtConfirmB = 4,
    mtConfirmC = 5
};

// The answer of a question in the message dialog: the number of the button chosen, from the
// left. A question of three answers (是 / 否 / 取消, or 保存 / 不保存 / 取消) answers each of
// them; one of two (确定 / 取消, 是 / 否) answers maYes or, with its right button, maCancel. A
// dialog closed without a button answers maCancel.
enum TMsgAnswer { maYes = 1, maNo = 2, maCancel = 3 };

} // namespace qelv::message
