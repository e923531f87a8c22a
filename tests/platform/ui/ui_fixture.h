// Shared helpers of the headless windowing platform's tests; the log's
// (Field, EventsWith) are in tests/support/log_query.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/platform/headless/headless_ui.h"
#include "archive/platform/windows_api.h"
#include "tests/support/log_query.h"

class HeadlessUiTest : public ::testing::Test {
  protected:
    void SetUp() override { HeadlessUiReset(); }
    void TearDown() override { HeadlessUiReset(); }
};
