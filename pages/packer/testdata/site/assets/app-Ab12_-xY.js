import "./shared-Zz99aaBB.js";
console.log("app");
