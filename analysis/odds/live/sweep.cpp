/*
 * Plays excursions from bases by reusing one walk made with unit mass. build_profile makes that
 * walk and keeps a cumulative Prefix per counter; recorded, which needs it done first, takes the
 * deepest Prefix its base satisfies, sweeps the remaining counters and scales both parts by one
 * return factor. Scattered adds wait in recorded_ and base_recorded_ until that factor is known.
 * cut_at and follow_base carry a second set of base masses through the same records, while
 * merge_injected brings outside states into a sweep. fill comes last and moves the final balances
 * and totals out.
 */
#include "analysis/odds/live/sweep.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace halvorn::odds::engine {

// profile_sums and flow run on from counter to counter, so each Prefix is a snapshot of everything
// from counter 1 up to its own and can be used without the ones before it. prefix_[0], with need 0
// and no escapes, is the entry for a base that no deeper prefix fits.
void Sweep::build_profile() {
  current_.clear();
  if (current_.full()) grow(current_, 1, 0);
  current_.append({0, 1.0});
  Sums profile_sums;
  acc_ = &profile_sums;
  state_limit_ = kMostProfiled;
  std::int64_t need = 0;
  Flow flow;
  bool descending = true;
  prefix_.assign(1, Prefix{});
  stride_ = m_.normal_lattice > 0 ? static_cast<std::size_t>(m_.normal_lattice / m_.lattice) : 1;
  std::size_t widest_j = 0;
  std::vector<std::uint64_t> events;  // by j: the wins that land there so far
  for (std::size_t counter = 1; current_.size() != 0; ++counter) {
    const Move& move = moves_[counter];
    // These counters stay out of the profile and are left to the base's own sweep, or to placing
    // when the one after the last prefix is capped.
    if (counter + 1 >= moves_.size() || !move.playable || move.capped) break;
    // The losses arrive in the order of the counter that produced them. They are sorted, so
    // reversing them is enough when the next counter is swept the other way.
    if (move.descending != descending) {
      current_.reverse();
      descending = !descending;
    }
    chain_deepest_ = 0;
    const std::size_t events_before = profile_events_.size();
    try {
      if (!descending) {
        sweep_counter<Pass::kProfile, Kind::kLosing, false>(0, counter, flow);
      } else if (move.gain == 0) {
        sweep_counter<Pass::kProfile, Kind::kLevel, false>(0, counter, flow);
      } else {
        sweep_counter<Pass::kProfile, Kind::kGaining, false>(0, counter, flow);
      }
    } catch (const ProfileFull&) {
      break;  // the counters profiled so far serve
    }
    // A base qualifies only if its deepest played state still meets the threshold, here and on
    // every earlier counter. With threshold 3 and deepest deficit 7 the need is 10: base 10 has
    // balance 3 at that state and still plays it.
    need = std::max(need, move.threshold + chain_deepest_);
    Prefix p;
    p.need = need;
    p.sums = profile_sums;
    p.flow = flow;
    p.descending = descending;
    p.entering.assign(next_.data(), next_.data() + next_.size());
    for (const Entry& entry : p.entering) p.entering_mass += entry.mass;
    if (chance_only_) {
      std::vector<Entry> rising = p.entering;
      if (descending) std::reverse(rising.begin(), rising.end());
      p.below.assign(1, 0.0);
      for (const Entry& entry : rising) {
        p.deficits.push_back(entry.deficit);
        p.below.push_back(p.below.back() + entry.mass);
      }
    }
    // Every win moves the balance by a multiple of the steps' lattice, `stride` cells of the
    // bases: the escapes are held by j / stride.
    for (std::size_t i = events_before; i < profile_events_.size(); ++i) {
      if (profile_events_[i].j % stride_ != 0) {
        throw std::logic_error("exact odds: a win off the steps' lattice");
      }
      widest_j = std::max(widest_j, profile_events_[i].j / stride_);
    }
    // widest_j is kept across counters, so this array is at least as long as the previous prefix's
    // and the copy below fits. Starting from that copy makes the escapes cumulative.
    p.escapes.assign(widest_j + 1, 0.0);
    events.resize(widest_j + 1, 0);
    const Prefix& before = prefix_.back();
    std::copy(before.escapes.begin(), before.escapes.end(), p.escapes.begin());
    for (std::size_t i = events_before; i < profile_events_.size(); ++i) {
      p.escapes[profile_events_[i].j / stride_] += profile_events_[i].mass;
      ++events[profile_events_[i].j / stride_];
    }
    p.won_from.assign(widest_j + 2, 0.0);
    p.events_from.assign(widest_j + 2, 0);
    // Sums from the far end, with one extra zero slot to start from: escapes {0, 0.3, 0.1} give
    // won_from {0.4, 0.4, 0.1, 0}. recorded then reads the whole mass past the goal in one lookup.
    for (std::size_t j = widest_j + 1; j-- > 0;) {
      p.won_from[j] = p.won_from[j + 1] + p.escapes[j];
      p.events_from[j] = p.events_from[j + 1] + events[j];
    }
    // The escape as the sum of the wins the bases take, which the running sum over the
    // sweep matches only to some 1e-14: the scale of the returns would otherwise move each
    // base's mass by that much, and a run passes many bases.
    double escaped_sum = 0;
    for (const double mass : p.escapes) escaped_sum += mass;
    p.flow.escaped = escaped_sum;
    profiled_cells_ += p.escapes.size();
    prefix_.push_back(std::move(p));
    // The losses become the next counter's entries; p.entering had to copy them before this. An
    // empty list ends the loop.
    swap(current_, next_);
    // Tested after the push, so the prefix that crosses the bound is still kept.
    if (profiled_cells_ > kMostProfiled) break;
  }
  profile_events_.clear();
  profile_events_.shrink_to_fit();
  next_.clear();
  chain_.clear();
}

void Sweep::recorded(std::int64_t base, double mass) {
  // need never falls as c grows, so the first fit from the back is the deepest one. With needs {0,
  // 4, 10}, base 7 stops at c = 1.
  std::size_t c = prefix_.size() - 1;
  while (c > 0 && base < prefix_[c].need) --c;
  const Prefix& p = prefix_[c];
  if (chance_only_ && c > 0 && c + 1 == prefix_.size() && c + 1 < moves_.size() &&
      moves_[c + 1].capped) {
    placing(base, mass, p, moves_[c + 1]);
    return;
  }
  current_.clear();
  if (c == 0) {
    if (current_.full()) grow(current_, 1, sums_.states);
    current_.append({0, mass});
  } else {
    while (current_.capacity() < p.entering.size()) grow(current_, c + 1, sums_.states);
    // The list and its size as locals: the stores into current_ might otherwise alias them.
    Entry* const to = current_.data();
    const Entry* const entering = p.entering.data();
    const std::size_t count = p.entering.size();
    // The profile holds unit mass, so its entries take this base's mass here, and whatever the
    // tail yields already includes it.
    for (std::size_t i = 0; i < count; ++i) to[i] = {entering[i].deficit, entering[i].mass * mass};
    current_.resize(count);
  }
  tail_ = Sums{};
  acc_ = &tail_;
  recorded_size_ = 0;
  base_recorded_size_ = 0;
  // The states of the prefix count against the limit too. The min keeps the unsigned subtraction
  // from wrapping once the total has passed kMaxStates.
  state_limit_ = kMaxStates - std::min<std::uint64_t>(kMaxStates, sums_.states + p.sums.states);
  // A cut left from an earlier excursion would otherwise pass for this one's.
  cut_ = Cut{};
  const Flow tail = run<Pass::kBoth, true>(base, c + 1, c == 0 || p.descending, nullptr);
  if (followed_ != 0) follow_base(base, mass, c, p, tail);
  const double returned = mass * p.flow.returned + tail.returned;
  const double escaped = mass * p.flow.escaped + tail.escaped;
  double scale = 1;
  if (returned > 0) {
    if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
    // Equals 1 / (1 - r) when returned and escaped make up the whole mass: 0.2 returned and 0.8
    // escaped give 1.25.
    scale = 1 + returned / escaped;
  }
  replay(recorded_.get(), recorded_size_, scale);
  replay(base_recorded_.get(), base_recorded_size_, scale);
  // The tail was swept with the base's mass and takes scale alone; the prefix's unit sums below
  // take mass * scale.
  sums_.add_scaled(tail_, scale);
  if (c == 0) return;
  const double weight = mass * scale;
  sums_.add_scaled(p.sums, weight);
  const std::size_t reach = p.escapes.size();
  // With goal 20, base 9 and stride 3 this is 4: slot 3 lands on 18, still a base, and slot 4 on
  // 21, past the goal.
  const std::size_t to_goal = escape_to_bases(base, weight, p);  // the first that reaches it
  if (to_goal < reach) {
    // The wins that reach the goal end there, on the final balances base + i * stride, which
    // lie in the dense final balances (a win lands at most its gain above the goal).
    double* const finals = dense_finals_.data() + (base - final_low_);
    const std::size_t stride = stride_;
    for (std::size_t i = to_goal; i < reach; ++i) finals[i * stride] += weight * p.escapes[i];
    sums_.of(Outcome::kWon) += weight * p.won_from[to_goal];
    sums_.end_states += p.events_from[to_goal];
  }
  if (mass > 0 && c > top_counter_) top_counter_ = c;
  // The prefix's states are counted again for each base that uses them, without being swept, so
  // the total is tested here as well.
  if (sums_.states > kMaxStates) {
    throw TooLarge("exact odds: more than " + std::to_string(kMaxStates) +
                   " states, the most the engine sweeps");
  }
}

auto Sweep::injected_excursion(std::int64_t base, const std::vector<Injected>& injected) -> Flow {
  // With mass 0 and a list given, excursion puts no state on the base itself, so only the injected
  // ones are swept.
  if (followed_ == 0) return excursion<Pass::kBoth>(base, 0.0, &injected);
  // Recorded only to find which adds come before the followed counter; the sums are taken
  // in place and the adds replayed unscaled, in their order, as the sweep makes them.
  current_.clear();
  acc_ = &sums_;
  state_limit_ = kMaxStates;
  recorded_size_ = 0;
  base_recorded_size_ = 0;
  cut_ = Cut{};
  const Flow flow = run<Pass::kBoth, true>(base, 1, true, &injected);
  replay(recorded_.get(), recorded_size_, 1.0);
  replay(base_recorded_.get(), base_recorded_size_, 1.0);
  // If the followed counter was not entered, the whole excursion lies below it, so all its returns
  // and recorded adds belong to the followed game too.
  const Cut cut =
      cut_.reached ? cut_ : Cut{true, flow.returned, flow.escaped, 0, 0, base_recorded_size_};
  followed_bases_[static_cast<std::size_t>(base)] += cut.returned;
  followed_chance_ += cut.placed;
  add_followed(cut.recorded, 1.0);
  return flow;
}

void Sweep::fill(Odds& odds) {
  for (std::size_t i = 0; i < dense_finals_.size(); ++i) {
    if (dense_finals_[i] == 0) continue;
    const std::int64_t k = final_low_ + static_cast<std::int64_t>(i);
    finals_->add(m_.start + k * m_.lattice, dense_finals_[i]);
  }
  // Once this is empty, add_final hands balances straight to finals_ and can_record turns false,
  // so no recorded excursion may follow.
  dense_finals_.clear();
  for (const Outcome o : live::kAllOutcomes) odds.p[live::index_of(o)] = sums_.of(o);
  odds.p_overflow = sums_.overflow;
  odds.expected_spins = sums_.spins;
  odds.expected_staked = sums_.staked;
  odds.expected_per_number = sums_.per_number;
  odds.states = sums_.states;
  odds.end_states = sums_.end_states;
  odds.largest_stake = largest_;
  if (top_counter_ != 0) odds.largest_stake = std::max(largest_, moves_[top_counter_].bet);
}

void Sweep::placing(std::int64_t base, double mass, const Prefix& p, const Move& capped) {
  const double entered = p.below.back();
  const double returned = mass * p.flow.returned;
  // No state that enters the capped counter comes back to the base, so the entering mass counts as
  // escaped.
  const double escaped = mass * (p.flow.escaped + entered);
  double scale = 1;
  if (returned > 0) {
    if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
    scale = 1 + returned / escaped;
  }
  const double weight = mass * scale;
  if (!capped.limited) {
    // Played where base - d >= threshold: the entries with d <= base - threshold.
    const auto end =
        std::upper_bound(p.deficits.begin(), p.deficits.end(), base - capped.threshold);
    // below[i] is the mass of the first i deficits. With deficits {2, 5, 9}, base 12 and threshold
    // 6, the limit is 6, the search gives 2, and below[2] is the mass at 2 and 5.
    sums_.ended[kCappedEnd] += weight * p.below[static_cast<std::size_t>(end - p.deficits.begin())];
  }
  escape_to_bases(base, weight, p);
}

// Must run before the followed counter is swept, while current_ still holds its entries and
// base_recorded_size_ counts only the adds of the counters before it.
void Sweep::cut_at(std::int64_t base, const Flow& flow, bool descending) {
  cut_.reached = true;
  cut_.returned = flow.returned;
  cut_.escaped = flow.escaped;
  cut_.recorded = base_recorded_size_;
  const std::int64_t top = base - moves_[followed_].threshold;
  const Entry* const from = current_.data();
  const std::size_t size = current_.size();
  std::size_t split = 0;  // the entries before it are those with the larger deficits
  // The states that place the stake are the tail of a descending list and the head of an ascending
  // one. With base 12 and threshold 8, top is 4, and deficits {9, 4, 1} split after the 9.
  if (descending) {
    split = static_cast<std::size_t>(
        std::partition_point(from, from + size, [&](const Entry& e) { return e.deficit > top; }) -
        from);
    cut_.placed = mass_of(from + split, size - split);
    cut_.entered = mass_of(from, split) + cut_.placed;
  } else {
    split = static_cast<std::size_t>(
        std::partition_point(from, from + size, [&](const Entry& e) { return e.deficit <= top; }) -
        from);
    cut_.placed = mass_of(from, split);
    cut_.entered = cut_.placed + mass_of(from + split, size - split);
  }
}

void Sweep::follow_base(std::int64_t base, double mass, std::size_t c, const Prefix& p,
                        const Flow& tail) {
  const double own = followed_bases_[static_cast<std::size_t>(base)];
  if (own == 0) return;
  if (c >= followed_) {
    // The profile plays the followed counter whole at this base: every state entering it
    // places the stake.
    const Prefix& q = prefix_[followed_ - 1];
    // In the followed game whatever enters the counter leaves the base, so it joins the escapes.
    // These are unit-mass figures, and the return factor needs no mass.
    const double escaped = q.flow.escaped + q.entering_mass;
    const double scale = q.flow.returned > 0 ? 1 + q.flow.returned / escaped : 1.0;
    const double weight = own * scale;
    followed_chance_ += weight * q.entering_mass;
    if (followed_ > 1) escape_to_bases(followed_bases_.data(), base, weight, q);
    return;
  }
  // The tail's figures are proportional to mass, so with none there is nothing to rescale to own.
  // Clearing the flag makes followed_chance() return empty.
  if (!(mass > 0)) {
    followed_valid_ = false;
    return;
  }
  const Cut cut =
      cut_.reached ? cut_ : Cut{true, tail.returned, tail.escaped, 0, 0, base_recorded_size_};
  const double returned = mass * p.flow.returned + cut.returned;
  const double escaped = mass * p.flow.escaped + cut.escaped + cut.entered;
  double scale = 1;
  if (returned > 0) {
    if (!(escaped > 0)) throw std::logic_error("exact odds: a base state never left");
    scale = 1 + returned / escaped;
  }
  const double weight = own * scale;
  // Turns what was swept with mass into what own would have given: mass 0.5, own 0.2 and scale 1
  // give 0.4. The prefix's escapes are per unit and take weight instead.
  const double factor = weight / mass;
  followed_chance_ += factor * cut.placed;
  add_followed(cut.recorded, factor);
  if (c > 0) escape_to_bases(followed_bases_.data(), base, weight, p);
}

// Merges two sorted lists into one in sweep order. Held {7, 3} and injected {3, 5}, swept
// descending, give {7, 5, 3}, with both masses at 3 added together.
auto Sweep::merge_injected(const std::vector<Injected>& injected, std::size_t first,
                           std::size_t counter, bool descending) -> std::size_t {
  std::size_t last = first;
  while (last < injected.size() && injected[last].counter == counter) ++last;
  // Built apart because held points into current_, which is grown and overwritten only after the
  // merge has read it all.
  std::vector<Entry> merged;
  merged.reserve(current_.size() + (last - first));
  const Entry* held = current_.data();
  std::size_t h = 0;
  // The injected states are sorted by increasing deficit; walk them backwards when the
  // counter is swept by decreasing deficit.
  std::size_t taken = 0;
  const std::size_t count = last - first;
  auto injected_at = [&](std::size_t i) -> const Injected& {
    return injected[descending ? last - 1 - i : first + i];
  };
  auto before = [&](std::int64_t a, std::int64_t b) { return descending ? a > b : a < b; };
  while (h < current_.size() || taken < count) {
    if (taken == count ||
        (h < current_.size() && before(held[h].deficit, injected_at(taken).deficit))) {
      merged.push_back(held[h++]);
    } else if (h == current_.size() || before(injected_at(taken).deficit, held[h].deficit)) {
      merged.push_back({injected_at(taken).deficit, injected_at(taken).mass});
      ++taken;
    } else {
      merged.push_back({held[h].deficit, held[h].mass + injected_at(taken).mass});
      ++h;
      ++taken;
    }
  }
  while (current_.capacity() < merged.size()) grow(current_, counter, sums_.states);
  current_.clear();
  for (const Entry& entry : merged) current_.append(entry);
  return last;
}

}  // namespace halvorn::odds::engine
