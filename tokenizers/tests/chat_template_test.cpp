// The chat-template engine against the reference engine: the real templates
// over a set of conversations, and the language's corners one by one.
#include "tokenizers/testing/Corpus.h"
#include "tokenizers/testing/ReferenceRunner.h"

#include "tokenizers/Error.h"
#include "tokenizers/chat/ChatTemplate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tokenizers::chat {
namespace {

using Json = nlohmann::ordered_json;

// Renders every case with our engine and the reference engine and compares.
// Both must fail together when one fails.
void expectSameRenderings(const std::vector<std::pair<std::string, Json>>& cases) {
  Json request;
  request["cases"] = Json::array();
  for (const auto& [source, context] : cases) request["cases"].push_back({{"template", source}, {"context", context}});
  const auto answer = testing::runReference("render.js", request);
  ASSERT_EQ(answer["renderings"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [source, context] = cases[i];
    const auto& expected = answer["renderings"][i];
    SCOPED_TRACE("case #" + std::to_string(i) + ": " + source.substr(0, 200) + "\ncontext: " + context.dump().substr(0, 300));
    if (expected.contains("error")) {
      EXPECT_THROW(ChatTemplate(source).render(context), TokenizerError) << "reference: " << expected["error"];
      continue;
    }
    try {
      EXPECT_EQ(ChatTemplate(source).render(context), expected["text"].get<std::string>());
    } catch (const std::exception& error) {
      ADD_FAILURE() << "we failed: " << error.what() << "\nreference: " << expected["text"];
    }
  }
}

class RealTemplate : public ::testing::TestWithParam<std::string> {};

TEST_P(RealTemplate, RendersLikeTheReferenceEngine) {
  const auto config = testing::realTokenizerFolder(GetParam()) / "tokenizer_config.json";
  std::ifstream in(config);
  ASSERT_TRUE(in) << "missing " << config;
  const auto settings = nlohmann::json::parse(in);
  const std::string source = settings.at("chat_template").get<std::string>();
  std::vector<std::pair<std::string, Json>> cases;
  for (Json context : testing::conversations()) {
    if (!context.contains("add_generation_prompt")) context["add_generation_prompt"] = true;
    context["bos_token"] = settings.value("bos_token", nlohmann::json()).is_string() ? settings["bos_token"].get<std::string>() : "";
    context["eos_token"] = settings.value("eos_token", nlohmann::json()).is_string() ? settings["eos_token"].get<std::string>() : "";
    cases.emplace_back(source, std::move(context));
  }
  expectSameRenderings(cases);
}

INSTANTIATE_TEST_SUITE_P(Families, RealTemplate, ::testing::Values("qwen3", "llama3", "gemma3"));

TEST(ChatTemplateLanguage, MatchesTheReferenceEngine) {
  const Json context = Json::parse(R"({
    "messages": [{"role": "system", "content": "Be nice."}, {"role": "user", "content": "Hi ünïcode"},
                 {"role": "assistant", "content": "Hello", "extra": null}],
    "n": 7, "x": 2.5, "words": ["banana", "Apple", "cherry", "apple"], "empty": [], "text": "  a b  c  ",
    "d": {"b": 2, "a": 1, "C": 3}, "nested": {"list": [{"k": "v1", "w": 1}, {"k": "v2", "w": 0}]},
    "flag": true, "nothing": null})");
  const std::vector<std::string> sources = {
      // whitespace control, trim_blocks and lstrip_blocks
      "{% if true %}\n  yes\n{% endif %}\nafter",
      "    {% if true %}\n    indented\n    {% endif %}\n",
      "a  {%- if true -%}  b  {%- endif -%}  c",
      "{{- '  x  ' -}}  {{ 'y' }}\n  {# comment #}\nz",
      "line\n  {# a comment on its own line #}\nnext",
      "  text {% if true %}x{% endif %}  \n",
      "{% if true %}  \n{% endif %}|\r\n{% if true %}\r\ncrlf{% endif %}",
      "{% for k in d %}{{ k }}{% endfor %} {% for m in messages %}{% set outer = loop %}{% for c in [1, 2] %}{{ outer.index }}{{ loop.index }} {% endfor %}{% endfor %}",
      "{{ messages | length > 1 }} {{ 'a' if 1 else 'b' }} {{ (messages | selectattr('role', 'equalto', 'user') | list | length) }}",
      "{{ 'system' in messages | map(attribute='role') }} {{ messages[0].content | trim | upper }}",
      "{% for m in messages %}{{ m.role }}{% if not loop.last %},{% endif %}{% endfor %}",
      // loops, loop variables, unpacking, for-else, break and continue, filters in loops
      "{% for m in messages %}{{ loop.index }}/{{ loop.index0 }}/{{ loop.revindex }}/{{ loop.revindex0 }}/{{ loop.length }}/{{ loop.first }}/{{ loop.last }} {% endfor %}",
      "{% for m in messages %}[{{ loop.previtem.role if loop.previtem is defined }}>{{ loop.nextitem.role if loop.nextitem is defined }}]{% endfor %}",
      "{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %}",
      "{% for k, v in d | dictsort %}{{ k }}={{ v }};{% endfor %}",
      "{% for x in empty %}no{% else %}empty{% endfor %}",
      "{% for i in range(10) %}{% if i == 5 %}{% break %}{% endif %}{% if i is odd %}{% continue %}{% endif %}{{ i }}{% endfor %}",
      "{% for w in words if w.startswith('a') or w.startswith('A') %}{{ w }}{{ loop.index }} {% endfor %}",
      "{% for (a, b) in [[1, 2], [3, 4]] %}{{ a + b }} {% endfor %}",
      // set, namespace, scoping
      "{% set ns = namespace(count=0, found=false) %}{% for m in messages %}{% set ns.count = ns.count + 1 %}{% endfor %}{{ ns.count }} {{ ns.found }}",
      "{% set x = 1 %}{% for i in range(3) %}{% set x = i %}{% endfor %}{{ x }}",
      "{% set a, b = 1, 2 %}{{ a }}{{ b }}",
      "{% set block %}inside {{ n }}{% endset %}[{{ block }}]",
      // macros
      "{% macro greet(name, punct='!') %}Hello {{ name }}{{ punct }}{% endmacro %}{{ greet('A') }} {{ greet('B', '?') }} {{ greet(punct='.', name='C') }}",
      // literals and operators
      "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 7 // 2 }} {{ 7 / 2 }} {{ 7 % 3 }} {{ 2 ** 10 }} {{ 'ab' ~ 3 ~ 'c' }}",
      "{{ 'a' in 'cat' }} {{ 'z' not in 'cat' }} {{ 2 in [1, 2] }} {{ 'a' in d }} {{ 'role' in messages[0] }}",
      "{{ 1 < 2 and 2 < 3 }} {{ 1 > 2 or 'fallback' }} {{ not flag }} {{ 3 == 3.0 }} {{ 'a' != 'b' }}",
      "{{ 'yes' if flag else 'no' }} {{ 'yes' if nothing else 'no' }}|{{ 'only' if false }}|",
      "{{ [1, 'two', none, true] }} {{ {'k': 'v', 'n': 1} }} {{ 2.5 }} {{ 1.0 }} {{ x * 2 }}",
      "{{ messages[0]['content'] }} {{ messages[-1].content }} {{ messages[1:] | length }} {{ words[::-1] }} {{ 'hello'[1:3] }} {{ words[1:-1] }}",
      "{{ undefined_name }}|{{ undefined_name.attr }}|{{ messages[0].missing }}|{{ nothing }}|{{ messages[2].extra }}",
      "{{ 'it''s' }} {{ \"double \\\"quoted\\\"\" }} {{ 'tab\\tnew\\nline' }}",
      // tests
      "{{ n is defined }} {{ zz is undefined }} {{ nothing is none }} {{ 'a' is string }} {{ n is number }} {{ n is integer }}",
      "{{ d is mapping }} {{ words is iterable }} {{ 'abc' is iterable }} {{ n is odd }} {{ n is even }} {{ flag is true }} {{ flag is false }}",
      "{{ words is sequence }} {{ messages[0].content is string }}",
      // filters
      "{{ d | tojson }} {{ messages[1] | tojson }} {{ 'ü \"q\" \\n' | tojson }} {{ [1, 2.5, none, true] | tojson }}",
      "{{ nested | tojson(indent=2) }}",
      "[{{ text | trim }}] {{ text | length }} {{ words | length }} {{ d | length }} {{ 'ÄbC' | upper }} {{ 'ÄbC' | lower }}",
      "{{ 'hello world' | title }} {{ 'hello world' | capitalize }} {{ words | join(', ') }} {{ words | first }} {{ words | last }}",
      "{{ nested.list | map(attribute='k') | join('+') }}",
      "{{ nested.list | selectattr('w') | map(attribute='k') | list }}",
      "{{ nested.list | rejectattr('k', 'equalto', 'v1') | map(attribute='k') | list }}",
      "{{ missing | default('fallback') }} {{ '' | default('empty', true) }} {{ nothing | default('kept') }}",
      "{{ n | string }}{{ '42' | int + 1 }} {{ '2.5' | float }} {{ 'x' | int }} {{ 3.9 | int }}",
      "{{ 'aXbXc' | replace('X', '-') }} {{ d | items | list }} {{ words | reverse | list }} {{ words | sort | list }}",
      "{{ words | sort(reverse=true) | join }} {{ nested.list | sort(attribute='w') | map(attribute='k') | join }}",
      "{{ 'a\\nb\\n\\nc' | indent(2) }}|{{ 'a\\nb' | indent(4, true) }}",
      "{{ '<b>' | safe }} {{ -3 | abs }}",
      // string and dict methods
      "{{ text.strip() }}|{{ text.lstrip() }}|{{ text.rstrip() }}|{{ '\\n\\nhi\\n'.lstrip('\\n') }}",
      "{{ text.split() }} {{ 'a,b,,c'.split(',') }} {{ 'a b c'.split(' ', 1) }} {{ 'a</think>b'.split('</think>')[-1] }}",
      "{{ 'Hello'.startswith('He') }} {{ 'Hello'.endswith('lo') }} {{ 'Hello'.startswith(('x', 'H')) }} {{ 'Hi'.upper() }} {{ 'Hi'.lower() }}",
      "{{ 'a-b-c'.replace('-', '+') }}",
      "{{ d.get('a') }} {{ d.get('zz', 'none') }} {{ d.get('zz') }} {{ d.keys() | list }} {{ d.values() | list }}",
      // errors
      "{{ raise_exception('Custom failure') }}",
      "{% if %}",
      "{% for x in %}{% endfor %}",
  };
  std::vector<std::pair<std::string, Json>> cases;
  for (const auto& source : sources) cases.emplace_back(source, context);
  expectSameRenderings(cases);
}

TEST(ChatTemplateLanguage, ReadsEscapesInStringsLikeTheReferenceEngine) {
  const char* sources[] = {
      R"({{ 'a\u00e9' | tojson }})",
      R"({{ "a\u00E9\u4e2d" }})",
      R"({{ 'a\x41\xe9' | tojson }})",
      R"({{ 'a\ud83d\ude42' | tojson }})",
      R"({{ 'a\n\t\r\b\f\v|' | tojson }})",
      R"({{ 'a\u0000b' | tojson }})",
      R"({{ "a\'b\"c\\d" }})",
      R"({{ 'a\u00zz' }})",
      R"({{ 'a\u00' }})",
      R"({{ 'a\x4' }})",
  };
  std::vector<std::pair<std::string, Json>> cases;
  for (const char* source : sources) cases.emplace_back(source, Json::object());
  expectSameRenderings(cases);
}

// Parts of the language the reference engine lacks, checked against what the
// template language defines.
TEST(ChatTemplateLanguage, SupportsWhatTheReferenceEngineLacks) {
  const Json context = Json::parse(R"({"n": 7, "words": ["b", "A", "c"]})");
  const std::pair<const char*, const char*> cases[] = {
      {"{% for c in 'héllo' %}{{ c }}-{% endfor %}", "h-é-l-l-o-"},
      {"{% for w in words %}{{ loop.cycle('odd', 'even') }} {% endfor %}", "odd even odd "},
      {"{{ n is divisibleby(7) }} {{ n is eq 7 }} {{ n is not equalto(8) }}", "true true true"},
      {"{{ 'abc' | list }} {{ [0, 1, '', 'x', none] | select | list }} {{ [1, 2, 3, 4] | reject('odd') | list }}",
       R"(["a", "b", "c"] [1, "x"] [2, 4])"},
      {"{{ [3, 1, 2] | max }} {{ [3, 1, 2] | min }} {{ [1, 2, 3] | sum }} {{ words | max }}", "3 1 6 c"},
      {"{{ 'xxhixx'.strip('x') }} {{ '--a--'.lstrip('-') }} {{ '--a--'.rstrip('-') }}", "hi a-- --a"},
      {"{{ 'a-b-c'.replace('-', '+', 1) }} {{ 'hello'.find('l') }} {{ 'banana'.count('a') }} {{ ', '.join(words) }}",
       "a+b-c 2 3 b, A, c"},
      {"{{ 2.5 is float }} {{ n is float }} {{ 'a' ~ none ~ 'b' }} {{ none is sameas none }}", "true false ab true"},
      // Python's arithmetic and case rules.
      {"{{ -7 % 3 }} {{ 7 % -3 }} {{ -7 // 2 }}", "2 -2 -4"},
      {"{{ 'hello wORLD' | title }} {{ 'hello wORLD' | capitalize }} {{ 'hello world'.title() }}", "Hello World Hello world Hello World"},
      {"{{ ['a', 'A', 'b', 'a'] | unique | list }} {{ ['a', 'A'] | unique(case_sensitive=true) | list }} {{ words | map('upper') | list }}",
       R"(["a", "b"] ["a", "A"] ["B", "A", "C"])"},
      {"{% filter upper %}shout {{ n }}{% endfilter %}", "SHOUT 7"},
      {"{% generation %}kept{% endgeneration %}", "kept"},
      // The escapes of the template language the reference engine refuses.
      {R"({{ 'a\U0001F642' }} {{ 'a\101\60' }} {{ 'a\N{LATIN SMALL LETTER E WITH ACUTE}' }} {{ 'a\qb' }})",
       "a\U0001F642 aA0 aé a\\qb"},
      {R"({{ '\a' | tojson }} {{ 'x\ud83d' }} {{ '\0' | length }})", "\"\\u0007\" x\uFFFD 1"},
      // `+` turns lstrip_blocks and trim_blocks off for one tag.
      {"  {%+ if true %}indented{% endif %}\n  {% if true +%}\nnewline{% endif %}", "  indented\nnewline"},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(ChatTemplate(source).render(context), expected) << source;
  }
}

// Templates arrive with downloaded models: runaway nesting and recursion
// fail with an error instead of overflowing the stack.
TEST(ChatTemplateLanguage, BoundsNestingAndRecursion) {
  EXPECT_THROW(ChatTemplate("{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}"), TokenizerError);
  EXPECT_THROW(ChatTemplate("{{ " + std::string(5000, '-') + "1 }}"), TokenizerError);
  std::string nestedIfs;
  for (int i = 0; i < 5000; ++i) nestedIfs += "{% if true %}";
  EXPECT_THROW(ChatTemplate{nestedIfs}, TokenizerError);
  EXPECT_THROW(ChatTemplate("{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}").render(Json::object()), TokenizerError);
  EXPECT_THROW(ChatTemplate("{% set ns = namespace() %}{% set ns.me = ns %}{{ ns | tojson }}").render(Json::object()),
               TokenizerError);
  EXPECT_EQ(ChatTemplate("{% macro f(n) %}{% if n > 0 %}{{ n }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(5) }}")
                .render(Json::object()),
            "54321");
}

// Crafted templates fail with the engine's own error: no other exception,
// no overflowing arithmetic, no runaway memory or time.
TEST(ChatTemplateLanguage, CraftedTemplatesFailWithTheEnginesError) {
  const char* refused[] = {
      R"({{ 'a\U00110000' }})",
      R"({{ 'a\N{NO SUCH CHARACTER NAME}' }})",
      R"({{ 'a\N{A)",
      R"({{ "abc"|abs }})",
      R"({{ range("a") }})",
      R"({{ [1]|selectattr }})",
      R"({{ [1]|rejectattr }})",
      R"({{ 9223372036854775807 * 4 }})",
      R"({{ 9223372036854775807 + 1 }})",
      R"({{ -9223372036854775807 - 2 }})",
      R"({{ 2 ** 100 }})",
      R"({{ 1e40|int }})",
      R"({{ "1e40"|int }})",
      R"({{ (-9223372036854775807 - 1)|abs }})",
      R"({{ -(-9223372036854775807 - 1) }})",
      R"({{ (-9223372036854775807 - 1) // -1 }})",
      R"({{ [9223372036854775807, 1]|sum }})",
      R"({{ range(100000000) }})",
      R"({{ "aaaaaaaaaa" * 1000000000 }})",
      R"({{ "a" * 9223372036854775807 }})",
      R"({{ "x"|indent(1000000000000) }})",
      R"({{ [1]|tojson(indent=2147483647) }})",
      R"({% set ns = namespace() %}{% set ns.me = ns %}{% set other = namespace() %}{% set other.me = other %}{{ ns == other }})",
      R"({% macro f(n) %}{% if n > 0 %}{{ f(n - 1) }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(60) }})",
  };
  for (const char* source : refused) {
    EXPECT_THROW(ChatTemplate(source).render(Json::object()), TokenizerError) << source;
  }
  Json deeplyNested;
  deeplyNested["x"] = Json::parse(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_THROW(ChatTemplate("{{ x }}").render(deeplyNested), TokenizerError);
  const std::pair<const char*, const char*> exact[] = {
      {"{{ 'abc'[1::9223372036854775807] }} {{ 'abc'[1::-9223372036854775807 - 1] }}", "b b"},
      {"{{ range(9223372036854775800, 9223372036854775807, 100) }}", "[9223372036854775800]"},
      {"{{ range(-9223372036854775807 - 1, 9223372036854775807, 9223372036854775807) | length }}", "3"},
      {"{{ range(5, -9223372036854775807 - 1, -9223372036854775807 - 1) }}", "[5, -9223372036854775803]"},
      {"{{ (-9223372036854775807 - 1) % -1 }} {{ 2 ** 62 }} {{ (-2) ** 63 }} {{ 9.9|int }} {{ -9.9|int }}",
       "0 4611686018427387904 -9223372036854775808 9 -9"},
      {"{{ 9223372036854775806 + 1 }} {{ 3 * -3 }} {{ true + 1 }} {{ 'ab' * 3 }} {{ 'ab' * -1 }}|",
       "9223372036854775807 -9 2 ababab |"},
  };
  for (const auto& [source, expected] : exact) {
    EXPECT_EQ(ChatTemplate(source).render(Json::object()), expected) << source;
  }
}

TEST(ChatTemplateLanguage, RenderingHoldsToItsLimits) {
  const RenderLimits small{.maximumTextBytes = 1000, .maximumListLength = 100, .maximumIterations = 500};
  const std::pair<const char*, bool> cases[] = {
      {"{{ 'a' * 1000 }}", true},
      {"{{ 'a' * 1001 }}", false},
      {"{% for i in range(1001) %}a{% endfor %}", false},
      {"{% set s = 'a' * 600 %}{{ s ~ s }}", false},
      {"{% set s = 'a' * 600 %}{{ [s, s] | join }}", false},
      {"{% set s = 'a' * 600 %}{{ s | replace('a', 'bb') }}", false},
      {"{{ range(100) | length }}", true},
      {"{{ range(101) | length }}", false},
      {"{{ range(60) + range(60) }}", false},
      {"{{ ('a' * 101) | list | length }}", false},
      {"{% for i in range(20) %}{% for j in range(20) %}{% endfor %}{% endfor %}", true},
      {"{% for i in range(30) %}{% for j in range(30) %}{% endfor %}{% endfor %}", false},
      {"{% set ns = namespace(x=[1]) %}{% for i in range(40) %}{% set ns.x = [ns.x, ns.x] %}{% endfor %}{{ ns.x }}", false},
  };
  for (const auto& [source, fits] : cases) {
    if (fits) {
      EXPECT_NO_THROW(ChatTemplate(source).render(Json::object(), small)) << source;
    } else {
      EXPECT_THROW(ChatTemplate(source).render(Json::object(), small), TokenizerError) << source;
    }
  }
}

TEST(ChatTemplateLanguage, StrftimeNowFormatsTheCurrentDate) {
  const std::string year = ChatTemplate("{{ strftime_now('%Y') }}").render(Json::object());
  ASSERT_EQ(year.size(), 4u);
  EXPECT_GE(std::stoi(year), 2024);
}

}  // namespace
}  // namespace tokenizers::chat
