#pragma once
// A bottom layer that reaches up: the check must refuse this include.
#include "high/high.h"
