#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "engine/surface/control_surface.h"

// The behaviour every control surface shares, as one suite: memory_surface_test runs it against
// the in-memory surface, tests/app/window_surface_test against the main window.

// A surface with what a user sees of it and does to it besides the engine's operations.
class SurfaceUnderTest {
 public:
  virtual ~SurfaceUnderTest() = default;
  virtual ControlSurface& surface() = 0;
  virtual std::string Text(ControlId control) = 0;
  virtual void SetTicked(ControlId box, bool ticked) = 0;
  virtual int HorizontalExtent(ControlId list) = 0;
};

struct SurfaceKind {
  std::string name;
  std::function<std::unique_ptr<SurfaceUnderTest>()> make;
};

class SurfaceCases : public ::testing::TestWithParam<SurfaceKind> {
 protected:
  void SetUp() override;

  std::unique_ptr<SurfaceUnderTest> under_;
};

// For INSTANTIATE_TEST_SUITE_P: names each instance by its kind.
std::string SurfaceKindName(const ::testing::TestParamInfo<SurfaceKind>& info);
void PrintTo(const SurfaceKind& kind, std::ostream* out);
