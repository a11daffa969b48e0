// Runs the reference tokenizer over a request and prints the results as JSON.
// Request (file named on the command line):
//   {"tokenizer": path, "texts": [hex UTF-8 bytes], "decode": [[ids]]}
// Answer: {"encodings": [{"ids", "idsPlain", "decoded", "decodedSkipping"}],
//          "decodings": [{"decoded", "decodedSkipping"}]}
// A request {"jobs": [request, ...]} answers {"jobs": [answer, ...]}.
const fs = require('fs');
const { Tokenizer } = require('@anush008/tokenizers');

async function run(request) {
  const tokenizer = Tokenizer.fromFile(request.tokenizer);
  const encodings = [];
  for (const hex of request.texts || []) {
    const text = Buffer.from(hex, 'hex').toString('utf8');
    const withSpecial = await tokenizer.encode(text, null, { addSpecialTokens: true });
    const plain = await tokenizer.encode(text, null, { addSpecialTokens: false });
    const ids = withSpecial.getIds();
    encodings.push({
      ids,
      idsPlain: plain.getIds(),
      decoded: await tokenizer.decode(ids, false),
      decodedSkipping: await tokenizer.decode(ids, true),
    });
  }
  const decodings = [];
  for (const ids of request.decode || []) {
    decodings.push({ decoded: await tokenizer.decode(ids, false), decodedSkipping: await tokenizer.decode(ids, true) });
  }
  return { encodings, decodings };
}

async function main() {
  const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  if (!request.jobs) {
    process.stdout.write(JSON.stringify(await run(request)));
    return;
  }
  const jobs = [];
  for (const job of request.jobs) jobs.push(await run(job));
  process.stdout.write(JSON.stringify({ jobs }));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error) + '\n');
  process.exit(1);
});
