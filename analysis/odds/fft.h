// The fast Fourier transform the figures convolve a run's final balances with: complex numbers
// as pairs, the roots of a transform, the transform and its inverse of complex and of real
// sequences, and sums of cells read straight from a spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorn::odds::fft {

// Complex numbers as pairs, multiplied by hand: the library's operator* checks for infinities
// and not-a-number through a call on every product, which the transform's finite values never
// need.
struct Cx {
  double re = 0, im = 0;
};
inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cx conj(Cx a) { return {a.re, -a.im}; }

// exp(-2 pi i k / size) for every stage of a transform of `size` (a power of 2): the stage of
// length len holds its len / 2 roots contiguously from index len / 2, each from its own angle or
// its mirror image (roots built by repeated multiplication drift on long sizes).
std::vector<Cx> stage_roots(std::size_t size);

// The discrete Fourier transform of `a` in place (a.size() a power of 2, at most the size of
// `roots`), or its inverse without the division by the size.
void fourier(std::vector<Cx>& a, const std::vector<Cx>& roots, bool inverse);

// The transform of the real sequence `values` (size a power of 2, at least 2), bins 0 to
// size / 2 (the rest are their conjugates): one complex transform of half the size over the
// even and odd values as real and imaginary parts, then split.
std::vector<Cx> real_fourier(const std::vector<double>& values, std::size_t size,
                             const std::vector<Cx>& roots);

// e^(+2 pi i m / size) for m < size, from the roots of a transform of `size`.
Cx turn(const std::vector<Cx>& roots, std::size_t size, std::uint64_t m);

// Sums of the cells of a real sequence of `part` cells (a power of 2, at least 2), from bins 0 to
// part / 2 of its transform, found at every `stride`-th entry of `spectrum` (part * stride is the
// size of `roots`): cells `first` to part - 1, and, with `before`, cell first - 1 alone. By the
// inverse transform, with w_j = e^(2 pi i j / part),
//   the sum of cells first ... part - 1 = (1 / part) sum_j X_j (w_j^first - 1) / (1 - w_j),
//   cell c = (1 / part) sum_j X_j w_j^c,
// where 1 / (1 - w_j) = 1/2 + i/2 cot(pi j / part) (and the term of bin 0 is X_0 (part - first)).
// Bins above part / 2 are the conjugates of those below, so each sum is real and needs only half
// the bins: a few multiplications per bin where the cells themselves would take a transform.
struct CellSums {
  double from_first = 0, before_first = 0;
};

CellSums cell_sums(const std::vector<Cx>& spectrum, std::size_t stride, std::size_t part,
                   std::size_t first, bool before, const std::vector<Cx>& roots);

// The real sequence of `part` cells (a power of 2, at least 2) whose transform has bins 0 to
// part / 2 at every `stride`-th entry of `spectrum`: one complex inverse transform of half the
// size, whose real and imaginary parts are the even and the odd cells.
std::vector<double> inverse_real_fourier(const std::vector<Cx>& spectrum, std::size_t stride,
                                         std::size_t part, const std::vector<Cx>& roots);

}  // namespace halvorn::odds::fft
