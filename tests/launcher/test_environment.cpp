// The launcher's tests run as on a machine without a desktop picker: a file
// request made by a page test reaches the built-in browser, never a real
// dialog on the desktop of whoever runs the tests or on a test's X server,
// and no warning box is shown. The picker tests put dialog programs of their
// own on PATH.
#include "../host/window_support.h"
#include "launcher/services/file_pickers.h"

#include <gtest/gtest.h>

namespace {

class NoDesktopPicker : public testing::Environment {
public:
    void SetUp() override
    {
        window_dialogs_fail();
        // A refused file type's warning box would wait for a click on a live display.
        qui_picker_warning = [](const char *, const char *) {};
    }
};

const testing::Environment *const no_desktop_picker = testing::AddGlobalTestEnvironment(new NoDesktopPicker);

} // namespace
