// Runs single pipeline components of the reference tokenizer.
// Request (file named on the command line):
//   {"components": [{"kind": "normalizer" | "pre_tokenizer" | "decoder",
//                    "description": {...}, "inputs": [text or [token texts]]}]}
// Answer: {"results": [[normalized text | [fragment texts] | decoded text]]}
const fs = require('fs');
const { Tokenizer } = require('@anush008/tokenizers');

function tokenizerWith(kind, description) {
  const json = {
    version: '1.0', truncation: null, padding: null, added_tokens: [],
    normalizer: null, pre_tokenizer: null, post_processor: null, decoder: null,
    model: { type: 'WordLevel', vocab: { '<unk>': 0 }, unk_token: '<unk>' },
  };
  json[kind] = description;
  return Tokenizer.fromString(JSON.stringify(json));
}

const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = request.components.map(({ kind, description, inputs }) => {
  const tokenizer = tokenizerWith(kind, description);
  return inputs.map((input) => {
    if (kind === 'normalizer') return tokenizer.getNormalizer().normalizeString(input);
    if (kind === 'pre_tokenizer') return tokenizer.getPreTokenizer().preTokenizeString(input).map(([fragment]) => fragment);
    return tokenizer.getDecoder().decode(input);
  });
});
process.stdout.write(JSON.stringify({ results }));
