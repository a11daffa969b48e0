// Precompiled header of the array layer: the torch headers every source of
// this folder needs. Nothing outside array/ may include it.
#pragma once

#include <ATen/ATen.h>
#include <torch/csrc/autograd/autograd.h>
#include <torch/csrc/autograd/grad_mode.h>
