// The version text that hosts read from the loaded library.
#include "vs_abi.h"

extern "C" const char filterver[VW_VERSION_SIZE] = "ZAX_VER=8.3.2.5378";
