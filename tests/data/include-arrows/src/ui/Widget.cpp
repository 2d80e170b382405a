// A widget that reaches into a platform library: the arrow check must refuse it.
#include "app/Contract.h"
#include "insert/Concrete.h"
