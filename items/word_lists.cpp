/*
 * Keeps two fixed tables of English words in static storage and hands out const references to
 * them: a set that answers whether a word is in it, and a map from a word form to its replacement.
 * The two functions don't call each other, and the tables have no word in common, neither as key
 * nor as replacement. Dropping stop words before or after replacing forms therefore gives the same
 * text when whole words are matched. A new entry that links the tables, such as a form replaced by
 * "so", would make that order matter.
 */
#include "items/word_lists.h"

namespace items {

// Membership is a hash lookup of the whole word, so the caller has to split and lower-case the
// text first: "the" is found, "The" and "them" are not. A word listed twice would collapse
// silently into one element, and the size check in the test would then show fewer words than were
// typed.
const std::unordered_set<std::string_view>& stop_words() {
  // Being local to the function, the set is filled when control first gets here, so an initializer
  // in another source file can call this before main and still find it complete. The elements are
  // views that own no characters. They stay valid because they point at string literals; a view of
  // a temporary std::string would dangle.
  static const std::unordered_set<std::string_view> words = {
      "the",        "very",    "really",     "quite",   "so",     "extremely", "incredibly",
      "absolutely", "totally", "completely", "utterly", "highly", "truly",     "actually",
      "fucking",    "goddamn", "some",       "of",      "to",
  };
  // The reference stays good until static objects are destroyed at program exit. Storing the
  // result in a plain auto variable copies the whole set, so bind it to a reference.
  return words;
}

// One lookup gives the final word, because no replacement is itself a key: "went" gives "go", and
// "go" has no row. Keep this when adding rows, or the result will depend on how many times a
// caller looks up. A word without a row is normal and means no replacement, so use find and
// compare with end(); at() would throw, and operator[] does not compile on a const map. The counts
// in the group headings add up to the size the test expects, 38 + 3 + 107 + 4 + 93 = 245, so a new
// row changes its heading, the total in the header and the test.
const std::unordered_map<std::string_view, std::string_view>& word_form_map() {
  // clang-format off
  static const std::unordered_map<std::string_view, std::string_view> forms = {
      // plural nouns (38)
      {"people", "person"}, {"men", "man"}, {"women", "woman"}, {"children", "child"},
      {"feet", "foot"}, {"teeth", "tooth"}, {"geese", "goose"}, {"mice", "mouse"},
      {"death", "dead"}, {"die", "dead"}, {"wives", "wife"}, {"knives", "knife"}, {"lives", "life"},
      {"leaves", "leaf"}, {"loaves", "loaf"}, {"halves", "half"}, {"shelves", "shelf"},
      {"wolves", "wolf"}, {"thieves", "thief"}, {"selves", "self"}, {"indices", "index"},
      {"matrices", "matrix"}, {"vertices", "vertex"}, {"appendices", "appendix"},
      {"criteria", "criterion"}, {"phenomena", "phenomenon"}, {"analyses", "analysis"},
      {"bases", "basis"}, {"crises", "crisis"}, {"diagnoses", "diagnosis"},
      {"hypotheses", "hypothesis"}, {"theses", "thesis"}, {"syllabi", "syllabus"},
      {"alumni", "alumnus"}, {"cacti", "cactus"}, {"fungi", "fungus"}, {"nuclei", "nucleus"},
      {"stimuli", "stimulus"},
      // singulars mapped to their plurals (3)
      {"city", "cities"}, {"lady", "ladies"}, {"story", "stories"},
      // verb forms (107)
      {"went", "go"}, {"gone", "go"}, {"ran", "run"}, {"came", "come"}, {"saw", "see"},
      {"seen", "see"}, {"took", "take"}, {"taken", "take"}, {"gave", "give"}, {"given", "give"},
      {"got", "get"}, {"gotten", "get"}, {"made", "make"}, {"said", "say"}, {"told", "tell"},
      {"thought", "think"}, {"brought", "bring"}, {"bought", "buy"}, {"caught", "catch"},
      {"taught", "teach"}, {"sought", "seek"}, {"fought", "fight"}, {"found", "find"},
      {"held", "hold"}, {"kept", "keep"}, {"left", "leave"}, {"lost", "lose"}, {"met", "meet"},
      {"paid", "pay"}, {"sent", "send"}, {"spent", "spend"}, {"built", "build"}, {"sold", "sell"},
      {"stood", "stand"}, {"understood", "understand"}, {"wrote", "write"}, {"written", "write"},
      {"spoke", "speak"}, {"spoken", "speak"}, {"broke", "break"}, {"broken", "break"},
      {"chose", "choose"}, {"chosen", "choose"}, {"drove", "drive"}, {"ate", "eat"},
      {"eaten", "eat"}, {"fell", "fall"}, {"flew", "fly"}, {"flown", "fly"}, {"grew", "grow"},
      {"knew", "know"}, {"known", "know"}, {"threw", "throw"}, {"thrown", "throw"},
      {"began", "begin"}, {"begun", "begin"}, {"drank", "drink"}, {"drunk", "drink"},
      {"sang", "sing"}, {"sung", "sing"}, {"swam", "swim"}, {"woke", "wake"}, {"woken", "wake"},
      {"wore", "wear"}, {"worn", "wear"}, {"won", "win"}, {"sat", "sit"}, {"slept", "sleep"},
      {"heard", "hear"}, {"did", "do"}, {"done", "do"}, {"had", "have"}, {"been", "be"},
      {"became", "become"}, {"bent", "bend"}, {"bit", "bite"}, {"bitten", "bite"}, {"blew", "blow"},
      {"blown", "blow"}, {"dealt", "deal"}, {"drew", "draw"}, {"drawn", "draw"}, {"dug", "dig"},
      {"felt", "feel"}, {"froze", "freeze"}, {"frozen", "freeze"}, {"forgot", "forget"},
      {"forgotten", "forget"}, {"forgave", "forgive"}, {"forgiven", "forgive"}, {"hidden", "hide"},
      {"hung", "hang"}, {"laid", "lay"}, {"led", "lead"}, {"lent", "lend"}, {"rang", "ring"},
      {"rung", "ring"}, {"rode", "ride"}, {"rose", "rise"}, {"sunk", "sink"}, {"shot", "shoot"},
      {"stole", "steal"}, {"stolen", "steal"}, {"sworn", "swear"}, {"swept", "sweep"},
      {"tore", "tear"}, {"torn", "tear"},
      // contractions written without apostrophes (4)
      {"cant", "cannot"}, {"couldnt", "could"}, {"shouldnt", "should"}, {"ive", "have"},
      // comparatives and superlatives (93)
      {"best", "good"}, {"better", "good"}, {"worse", "bad"}, {"worst", "bad"}, {"farther", "far"},
      {"farthest", "far"}, {"further", "far"}, {"furthest", "far"}, {"less", "least"},
      {"elder", "old"}, {"eldest", "old"}, {"greater", "great"}, {"greatest", "great"},
      {"bigger", "big"}, {"biggest", "big"}, {"hotter", "hot"}, {"hottest", "hot"},
      {"fatter", "fat"}, {"fattest", "fat"}, {"thinner", "thin"}, {"thinnest", "thin"},
      {"sadder", "sad"}, {"saddest", "sad"}, {"madder", "mad"}, {"maddest", "mad"},
      {"wetter", "wet"}, {"wettest", "wet"}, {"fitter", "fit"}, {"fittest", "fit"},
      {"wider", "wide"}, {"widest", "wide"}, {"nicer", "nice"}, {"nicest", "nice"},
      {"cuter", "cute"}, {"cutest", "cute"}, {"finer", "fine"}, {"finest", "fine"},
      {"purer", "pure"}, {"purest", "pure"}, {"rarer", "rare"}, {"rarest", "rare"},
      {"safer", "safe"}, {"safest", "safe"}, {"wiser", "wise"}, {"wisest", "wise"},
      {"truer", "true"}, {"truest", "true"}, {"newer", "new"}, {"newest", "new"}, {"fewer", "few"},
      {"fewest", "few"}, {"later", "late"}, {"latest", "late"}, {"closer", "close"},
      {"closest", "close"}, {"larger", "large"}, {"largest", "large"}, {"higher", "high"},
      {"highest", "high"}, {"lower", "low"}, {"lowest", "low"}, {"older", "old"}, {"oldest", "old"},
      {"younger", "young"}, {"youngest", "young"}, {"harder", "hard"}, {"hardest", "hard"},
      {"softer", "soft"}, {"softest", "soft"}, {"longer", "long"}, {"longest", "long"},
      {"shorter", "short"}, {"shortest", "short"}, {"stronger", "strong"}, {"strongest", "strong"},
      {"cheaper", "cheap"}, {"cheapest", "cheap"}, {"richer", "rich"}, {"richest", "rich"},
      {"poorer", "poor"}, {"poorest", "poor"}, {"warmer", "warm"}, {"warmest", "warm"},
      {"cooler", "cool"}, {"coolest", "cool"}, {"colder", "cold"}, {"coldest", "cold"},
      {"faster", "fast"}, {"fastest", "fast"}, {"slower", "slow"}, {"slowest", "slow"},
      {"smarter", "smart"}, {"smartest", "smart"},
  };
  // clang-format on
  return forms;
}

}  // namespace items
