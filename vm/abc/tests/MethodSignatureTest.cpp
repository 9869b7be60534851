#include "vm/abc/tests/AbcTestSupport.h"
