// Screen tests run with the terminal layer's message line, questions and
// terminal operations installed, as the program has them from start-up.
#pragma once

#include <gtest/gtest.h>

#include "screen/terminal.h"

namespace {

struct message_line_environment : ::testing::Environment {
    void SetUp() override { install_message_line(); }
};
[[maybe_unused]] ::testing::Environment *const message_line_env =
    ::testing::AddGlobalTestEnvironment(new message_line_environment);

}  // namespace
