// GNUstep's headers ask for the blocks runtime under this name (the GNUstep runtime's);
// on Debian it is the BlocksRuntime library's <Block.h>.
#pragma once
#include <Block.h>
