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
    // A visible popup without a frame (its client area is the whole width
    // and height) of a class that leaves every message to DefWindowProc.
    static HWND PlainWindow(int width, int height) {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
        return CreateWindow("Plain", "main", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                            nullptr);
    }
};
