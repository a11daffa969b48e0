// Renders chat templates with the reference template engine.
// Request (file named on the command line): {"cases": [{"template", "context"}]}
// Answer: {"renderings": [{"text"} or {"error"}]}
const fs = require('fs');
const { Template } = require('@huggingface/jinja');

const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const renderings = request.cases.map(({ template, context }) => {
  try {
    return { text: new Template(template).render(context) };
  } catch (error) {
    return { error: String(error && error.message ? error.message : error) };
  }
});
process.stdout.write(JSON.stringify({ renderings }));
