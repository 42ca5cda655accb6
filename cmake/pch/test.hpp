// What every test binary reads: the common standard headers and GoogleTest with its mocks.
#pragma once

#include "common.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
