#include "analysis/odds/fft.h"

#include <algorithm>
#include <cmath>

namespace halvorn::odds::fft {

std::vector<Cx> stage_roots(std::size_t size) {
  std::vector<Cx> roots(std::max<std::size_t>(size, 2));
  const double pi = std::acos(-1.0);
  const std::size_t last = std::max<std::size_t>(size / 2, 1);
  Cx* const top = roots.data() + last;  // exp(-i pi k / last), k < last
  const auto from_angle = [&](std::size_t k) {
    const double angle = -pi * static_cast<double>(k) / static_cast<double>(last);
    top[k] = {std::cos(angle), std::sin(angle)};
  };
  if (last < 8) {
    for (std::size_t k = 0; k < last; ++k) from_angle(k);
  } else {
    // The first eighth of the circle from the angles, the rest by its symmetries: the angle of
    // k beyond a quarter is a quarter less that of last / 2 - k, mirrored; beyond a half, that
    // of k - last / 2 turned by a quarter.
    for (std::size_t k = 0; k <= last / 4; ++k) from_angle(k);
    for (std::size_t k = last / 4 + 1; k <= last / 2; ++k) {
      const Cx m = top[last / 2 - k];
      top[k] = {-m.im, -m.re};
    }
    for (std::size_t k = last / 2 + 1; k < last; ++k) {
      const Cx m = top[k - last / 2];
      top[k] = {m.im, -m.re};
    }
  }
  // The angle k pi / half is (k * s) pi / (half * s) for s a power of 2, the same double: each
  // shorter stage takes every s-th root of the last one.
  for (std::size_t half = 1; half < last; half <<= 1) {
    const std::size_t s = last / half;
    for (std::size_t k = 0; k < half; ++k) roots[half + k] = roots[last + k * s];
  }
  return roots;
}

void fourier(std::vector<Cx>& a, const std::vector<Cx>& roots, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // The stages of [begin, end), from half `low` to below `high`.
  const auto stages = [&, x = a.data()](std::size_t begin, std::size_t end, std::size_t low,
                                        std::size_t high) {
    for (std::size_t half = low; half < high; half <<= 1) {
      const Cx* const w = roots.data() + half;
      for (std::size_t i = begin; i < end; i += 2 * half) {
        for (std::size_t k = 0; k < half; ++k) {
          const Cx root = inverse ? conj(w[k]) : w[k];
          const Cx u = x[i + k];
          const Cx v = x[i + k + half] * root;
          x[i + k] = u + v;
          x[i + k + half] = u - v;
        }
      }
    }
  };
  // The short stages one block at a time, the block in the cache, then the long ones: each long
  // stage is a pass over the whole array, and on long transforms the passes over memory, not the
  // arithmetic, take the time. The same butterflies in another order: the same values.
  constexpr std::size_t kBlock = std::size_t{1} << 14;  // 256 KiB of values
  const std::size_t block = std::min(n, kBlock);
  for (std::size_t begin = 0; begin < n; begin += block) stages(begin, begin + block, 1, block);
  stages(0, n, block, n);
}

std::vector<Cx> real_fourier(const std::vector<double>& values, std::size_t size,
                             const std::vector<Cx>& roots) {
  const std::size_t half = size / 2;
  std::vector<Cx> z(half);
  for (std::size_t k = 0; k < half; ++k) {
    z[k] = {2 * k < values.size() ? values[2 * k] : 0.0,
            2 * k + 1 < values.size() ? values[2 * k + 1] : 0.0};
  }
  fourier(z, roots, false);
  std::vector<Cx> out(half + 1);
  const Cx* const w = roots.data() + half;  // exp(-2 pi i k / size), k < half
  for (std::size_t k = 0; k <= half; ++k) {
    const Cx a = z[k % half];
    const Cx b = conj(z[(half - k) % half]);
    const Cx even = {(a.re + b.re) / 2, (a.im + b.im) / 2};
    const Cx odd = {(a.im - b.im) / 2, -(a.re - b.re) / 2};  // (a - b) / 2i
    const Cx root = k < half ? w[k] : Cx{-1, 0};
    out[k] = even + root * odd;
  }
  return out;
}

Cx turn(const std::vector<Cx>& roots, std::size_t size, std::uint64_t m) {
  const std::size_t half = size / 2;
  const auto k = static_cast<std::size_t>(m);
  return k < half ? conj(roots[half + k]) : Cx{-roots[k].re, roots[k].im};
}

CellSums cell_sums(const std::vector<Cx>& spectrum, std::size_t stride, std::size_t part,
                   std::size_t first, bool before, const std::vector<Cx>& roots) {
  const std::size_t size = part * stride;
  const std::size_t half = part / 2;
  const double x0 = spectrum[0].re, xh = spectrum[half * stride].re;
  // Bin part / 2: w = -1, cot 0.
  const double sign = first % 2 == 0 ? 1.0 : -1.0;
  double from = x0 * static_cast<double>(part - first) + xh * (sign - 1) / 2;
  double at = x0 - xh * sign;
  double from_bins = 0, at_bins = 0;
  // w_j^first by repeated multiplication, started afresh every kFresh bins from w_j^first one
  // kFresh further on (itself taken from the table every kFresh^2 bins), so that the rounding
  // of the products cannot build up, and the table, whose entries are far apart, is seldom read.
  constexpr std::size_t kFresh = 32;
  const auto power_of_w = [&](std::uint64_t j) {
    return turn(roots, size, j * first % part * static_cast<std::uint64_t>(stride));
  };
  const Cx step = power_of_w(1), long_step = power_of_w(kFresh);
  Cx z{1, 0}, fresh{1, 0};
  for (std::size_t j = 1; j < half; ++j) {
    if (j % kFresh == 1) {
      fresh = j % (kFresh * kFresh) == 1 ? power_of_w(j) : fresh * long_step;
      z = fresh;
    } else {
      z = z * step;
    }
    const Cx x = spectrum[j * stride];
    const Cx w = conj(roots[size / 2 + j * stride]);  // w_j
    const double cot = (1 + w.re) / w.im;
    const double g_re = ((z.re - 1) - z.im * cot) / 2, g_im = (z.im + (z.re - 1) * cot) / 2;
    from_bins += x.re * g_re - x.im * g_im;
    if (before) {
      const Cx c = z * conj(w);  // w_j^(first - 1)
      at_bins += x.re * c.re - x.im * c.im;
    }
  }
  from += 2 * from_bins;
  at += 2 * at_bins;
  const double scale = 1.0 / static_cast<double>(part);
  return {from * scale, before ? at * scale : 0.0};
}

std::vector<double> inverse_real_fourier(const std::vector<Cx>& spectrum, std::size_t stride,
                                         std::size_t part, const std::vector<Cx>& roots) {
  const std::size_t size = part * stride;
  const std::size_t half = part / 2;
  std::vector<Cx> z(half);
  for (std::size_t k = 0; k < half; ++k) {
    const Cx a = spectrum[k * stride];
    const Cx b = conj(spectrum[(half - k) * stride]);
    const Cx even = {(a.re + b.re) / 2, (a.im + b.im) / 2};
    const Cx odd = Cx{(a.re - b.re) / 2, (a.im - b.im) / 2} * conj(roots[size / 2 + k * stride]);
    z[k] = {even.re - odd.im, even.im + odd.re};  // even + i odd
  }
  fourier(z, roots, true);
  std::vector<double> cells(part);
  const double scale = 1.0 / static_cast<double>(half);
  for (std::size_t m = 0; m < half; ++m) {
    cells[2 * m] = z[m].re * scale;
    cells[2 * m + 1] = z[m].im * scale;
  }
  return cells;
}

}  // namespace halvorn::odds::fft
