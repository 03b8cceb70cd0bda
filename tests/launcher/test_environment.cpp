// The launcher's tests run as on a machine without a desktop picker: a file
// request made by a page test reaches the built-in browser, never a real
// dialog on the desktop of whoever runs the tests or on a test's X server.
// The picker tests put dialog programs of their own on PATH.
#include "../host/window_support.h"

#include <gtest/gtest.h>

namespace {

class NoDesktopPicker : public testing::Environment {
public:
    void SetUp() override { window_dialogs_fail(); }
};

const testing::Environment *const no_desktop_picker = testing::AddGlobalTestEnvironment(new NoDesktopPicker);

} // namespace
