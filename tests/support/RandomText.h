// Test helper for properties over generated values: a text joined from pieces drawn at random.
//
// Thread: uses only the generator handed in.
#pragma once

#include <cstddef>
#include <random>

namespace corvan::test {

// count pieces of pieces, each drawn with equal chance, joined in the order drawn.
template <typename Text, typename Piece, std::size_t N>
Text RandomText(std::mt19937& random, const Piece (&pieces)[N], std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  Text text;
  for (std::size_t i = 0; i < count; ++i)
    text += pieces[pick(random)];
  return text;
}

}  // namespace corvan::test
