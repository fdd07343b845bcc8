import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";

// A limit for findBy/waitFor, generous for a loaded machine.
configure({ asyncUtilTimeout: 5000 });
