// Times the reference tokenizer on a text file: prints
// {"seconds": s, "tokens": n, "ids": [first ids]} as JSON.
// Usage: node reference.js tokenizer.json text.txt
const fs = require('fs');
const { Tokenizer } = require('@anush008/tokenizers');

async function main() {
  const tokenizer = Tokenizer.fromFile(process.argv[2]);
  const text = fs.readFileSync(process.argv[3], 'utf8');
  await tokenizer.encode('warm up', null, { addSpecialTokens: false });
  const start = process.hrtime.bigint();
  const encoding = await tokenizer.encode(text, null, { addSpecialTokens: false });
  const ids = encoding.getIds();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  process.stdout.write(JSON.stringify({ seconds, tokens: ids.length, checksum: ids.reduce((a, b) => (a * 31 + b) % 1000000007, 0) }));
}

main().catch((error) => {
  process.stderr.write(String(error) + '\n');
  process.exit(1);
});
