// Validates binary glTF files with the Khronos glTF validator (installed by
// build.sh into .node/). Prints each file's error, warning and info counts
// and every error; exits 1 when any file has an error.
const fs = require('fs');
const path = require('path');
const validator = require(path.join(__dirname, '..', '..', '.node', 'node_modules', 'gltf-validator'));

(async () => {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {maxIssues: 0});
    const issues = report.issues;
    console.log(`${file}: errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos}`);
    for (const message of issues.messages)
      if (message.severity === 0) console.log(`  ${message.code} ${message.pointer || ''} ${message.message}`);
    if (issues.numErrors > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.log(`validator failed: ${error}`);
  process.exit(1);
});
