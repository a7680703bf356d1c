// Texts that collide in the standard library's string hash, made the way a
// server that has read our code would make them.
//
// std::hash<std::string_view> is unseeded, so its collisions can be made in
// advance.  libstdc++'s hash on 64-bit machines and libc++'s on 32-bit ones
// (the MIPS boards' static build) are MurmurHash variants whose every step
// can be undone: of each two words of a text, the first is chosen freely
// and the second solved for so that the hash's state comes out at a chosen
// value.  A few such steps per two words combine into many texts that
// collide in full, so they share one bucket of every hash table, whatever
// its size.  The texts are checked against the library's own hash; where
// they do not collide there (any other library or word size, libc++'s
// CityHash on 64-bit machines among them), texts are found by trying:
// each kept text has a hash that is 0 modulo `buckets`, the bucket count of
// the table under attack.
//
// The texts are printable ASCII without blanks, quotes or backslashes, so
// that they pass through a JSON string and the report unchanged; they are
// distinct and the same on every run of the same build.
#ifndef ORVANEL_TESTS_SUPPORT_HASH_FLOOD_H_
#define ORVANEL_TESTS_SUPPORT_HASH_FLOOD_H_

#include <cstddef>
#include <string>
#include <vector>

namespace orvanel::testing {

// Whether CollidingTexts makes full collisions in this build, or only
// texts that share bucket 0 of `buckets` buckets.
bool MakesFullCollisions();

// `count` distinct texts of `length` bytes (a multiple of 16)
// that std::hash<std::string_view> puts into one bucket of a table of
// `buckets` buckets (any bucket count, where MakesFullCollisions()).
std::vector<std::string> CollidingTexts(std::size_t count, std::size_t length, std::size_t buckets);

// The bucket count of an index that reserves room for `entries` entries, as
// the width memo's does.
std::size_t BucketsFor(std::size_t entries);

}  // namespace orvanel::testing

#endif  // ORVANEL_TESTS_SUPPORT_HASH_FLOOD_H_
