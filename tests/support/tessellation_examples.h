#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Worked examples of the tessellation rules, held once for the two tessellators that are judged by them: the CPU
// path's and the processor model's.
namespace Test {

// A quad patch of whole factors (the four edges, then the insides) and its triangles of clockwise output, as indices
// of the points of the patch's layout: each edge with its corners, then the grid by rows, then the grid's first and
// last columns again.
struct SQuadStitchExample {
    std::array<int32_t, 6> Factors;
    std::vector<std::array<uint32_t, 3>> Clockwise;
};

inline const std::vector<SQuadStitchExample> kQuadStitchExamples = {
    {{2, 2, 2, 2, 2, 2},
     {{0, 1, 3}, {1, 2, 3}, {3, 5, 4}, {3, 6, 5}, {10, 8, 7}, {10, 9, 8}, {11, 12, 14}, {12, 13, 14}}},
    {{3, 3, 3, 3, 3, 3},
     {{0, 1, 4},
      {1, 5, 4},
      {1, 2, 5},
      {2, 3, 5},
      {4, 5, 6},
      {5, 7, 6},
      {6, 9, 8},
      {6, 10, 9},
      {6, 7, 10},
      {7, 11, 10},
      {16, 13, 12},
      {16, 14, 13},
      {16, 17, 14},
      {17, 15, 14},
      {18, 19, 22},
      {19, 23, 22},
      {19, 20, 23},
      {20, 21, 23}}},
    // One grid column: edges 1 and 3 fan to a single point.
    {{1, 1, 1, 1, 2, 4},
     {{0, 1, 2}, {4, 6, 5}, {9, 10, 7}, {10, 8, 7}, {10, 11, 8}, {12, 15, 14}, {12, 13, 15}, {13, 16, 15}}},
    {{1, 1, 1, 1, 5, 6},
     {{0, 3, 2},    {0, 4, 3},    {0, 1, 4},    {1, 5, 4},    {2, 3, 7},    {2, 7, 6},    {3, 4, 8},
      {3, 8, 7},    {4, 5, 8},    {5, 9, 8},    {6, 7, 11},   {6, 11, 10},  {7, 8, 12},   {7, 12, 11},
      {8, 9, 12},   {9, 13, 12},  {10, 11, 14}, {11, 15, 14}, {11, 12, 16}, {11, 16, 15}, {12, 13, 17},
      {12, 17, 16}, {14, 15, 18}, {15, 19, 18}, {15, 16, 20}, {15, 20, 19}, {16, 17, 21}, {16, 21, 20},
      {18, 19, 22}, {19, 23, 22}, {19, 20, 23}, {20, 21, 23}, {26, 27, 24}, {27, 28, 24}, {28, 25, 24},
      {28, 29, 25}, {29, 30, 25}, {31, 34, 33}, {31, 35, 34}, {31, 32, 35}, {32, 36, 35}, {32, 37, 36}}},
};

// Entries of the transition steps between an outer row of N points and an inner one of M: bit k set where step k
// of the half side moves along the outer row.
struct STransitionStepExample {
    int32_t N;
    int32_t M;
    uint64_t Steps;
};

inline constexpr STransitionStepExample kTransitionStepExamples[] = {
    {4, 4, 0x1},          {9, 7, 0x35},     {11, 11, 0x155}, {33, 7, 0x3fdef},
    {65, 5, 0x1fffeffff}, {5, 65, 0x20001}, {7, 33, 0x421},  {65, 65, 0x5555555555555555},
    {2, 40, 0},
};

} // namespace Test
