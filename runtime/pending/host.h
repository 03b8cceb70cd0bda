// Game window host entry points used by the runner.
#pragma once
#include "host/host.h"

int window_backend_run(const char *title, int scale);
