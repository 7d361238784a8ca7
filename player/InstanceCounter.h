// The process-wide id source shared by players and sessions: the first id is
// 10001 and no two objects of a process share one.
#pragma once

#include <cstdint>

std::int32_t NextInstanceId();
