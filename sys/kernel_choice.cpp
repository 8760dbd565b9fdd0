// SPDX-License-Identifier: MIT
// The programs' road of the kernels (see kernel_choice.h): the best, unless a switch chose.
#include "kqsys/kernel_choice.h"

namespace sys {

namespace {

// Constant-initialised, so that the bench switches' start-up code may set it in any order.
constinit const char* chosenName = nullptr;

}  // namespace

kq::Kernels programKernels() { return kq::kernelsNamed(chosenName); }

void chooseKernels(const char* name) { chosenName = name; }

}  // namespace sys
